#include <windows.h>

#include "tsc.h"

namespace memprobe {

namespace {

int GetOwnPriority() { return GetThreadPriority(GetCurrentThread()); }

void SetOwnPriority(int priority) { SetThreadPriority(GetCurrentThread(), priority); }

bool QueryFrequency(std::int64_t* hz) {
  LARGE_INTEGER value;
  if (!QueryPerformanceFrequency(&value)) return false;
  *hz = value.QuadPart;
  return true;
}

std::int64_t QueryCounter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

std::uint64_t ReadCounter() { return ReadTsc(); }

bool ReadProcessorMhz(std::uint32_t* mhz) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegQueryValueExW(key, L"~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  *mhz = value;
  return true;
}

constexpr TscCalibrationPlatform kWindowsPlatform = {
    GetOwnPriority, SetOwnPriority, QueryFrequency, QueryCounter, ReadCounter, ReadProcessorMhz,
};

std::atomic<double> g_tscFrequency{0.0};

}  // namespace

double GetTscFrequency() { return CachedTscFrequency(g_tscFrequency, kWindowsPlatform); }

}  // namespace memprobe
