/* A DLL whose exports each leave one thing behind on purpose, so that the
 * load-cycle check can first show that each of its counters moves: a handle,
 * a TLS slot, a thread or heap bytes for every cycle that calls the export.
 * Plain C on kernel32 only, so that loading and unloading it leaves nothing
 * of its own. Each returns what it left (handle, slot, block, thread ID) so
 * that the check can give it back. */
#include <windows.h>

__declspec(dllexport) ULONG_PTR LeakHandle(void) { return (ULONG_PTR)CreateEventW(NULL, TRUE, FALSE, NULL); }

__declspec(dllexport) ULONG_PTR LeakTlsSlot(void) { return TlsAlloc(); }

/* One byte of the process heap. */
__declspec(dllexport) ULONG_PTR LeakHeapByte(void) { return (ULONG_PTR)HeapAlloc(GetProcessHeap(), 0, 1); }

/* A thread that sleeps in kernel32 (not in this DLL, which may be unloaded
 * under it) until the caller ends it by the ID returned. */
__declspec(dllexport) ULONG_PTR LeakThread(void) {
  DWORD id = 0;
  HANDLE thread =
      CreateThread(NULL, 0, (LPTHREAD_START_ROUTINE)(void (*)(void))Sleep, (LPVOID)(ULONG_PTR)INFINITE, 0, &id);
  if (thread == NULL) return 0;
  CloseHandle(thread);
  return id;
}
