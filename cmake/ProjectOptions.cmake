# Flags and third-party headers shared by every target of the project.

option(PROJECT_SANITIZE "ASan and UBSan for the native build" ON)
if(PROJECT_FLAVOR STREQUAL "native" AND PROJECT_SANITIZE)
  set(PROJECT_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${PROJECT_SANITIZE})
  add_link_options(${PROJECT_SANITIZE})
endif()

if(PROJECT_FLAVOR STREQUAL "fuzz")
  # Coverage for libFuzzer everywhere; only the fuzz targets link its main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(PROJECT_FLAVOR MATCHES "^win")
  # Windows 10 declarations; everything newer is declared in the project's own headers.
  add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  # Every binary carries its own C and C++ runtime, so it imports system DLLs
  # only; no link writes a time stamp. Options of every target rather than
  # CMAKE_*_LINKER_FLAGS, which a user's -DCMAKE_SHARED_LINKER_FLAGS=... replaces.
  add_link_options(-static -Wl,--no-insert-timestamp)
  # The version resources (release/) are compiled by windres.
  enable_language(RC)
  # DWARF for the separate debug files that the install step splits off (GCC
  # emits it without changing the code). Paths in it and in __FILE__ name the
  # tree and the build folder by fixed names, so builds in other folders are equal.
  add_compile_options(-g -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()

# High warnings for the project's own code only.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wno-missing-field-initializers)

# CLI11 and nlohmann-json are header-only Debian packages under /usr/include. A
# cross compiler must not search /usr/include itself (it holds the Linux C
# library), so it sees a folder that links to those two only.
set(THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party_include)
file(MAKE_DIRECTORY ${THIRD_PARTY_INCLUDE})
foreach(dir CLI nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing; run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${THIRD_PARTY_INCLUDE}/${dir} SYMBOLIC)
endforeach()
add_library(third_party_headers INTERFACE)
target_include_directories(third_party_headers SYSTEM INTERFACE ${THIRD_PARTY_INCLUDE})
