# Build helpers shared by every folder: warning flags, sanitizers, and the
# glob-based library and test-suite declarations.

if(KORVO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KORVO_FUZZ needs clang (libFuzzer): configure with CXX=clang++ CC=clang")
    endif()
    # Every library is instrumented; only the harnesses link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(KORVO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Warning flags for our own targets only.
function(korvo_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
    if(KORVO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # GCC's flow analysis reports uninitialised reads inside library code that
    # the sanitizer instrumentation reshapes; the release build keeps the warning.
    if(KORVO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
endfunction()

# korvo_library(<name> DIRS <folder under src>... [DEPS <targets>...])
# Every .cpp directly inside the listed folders belongs to the library.
function(korvo_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    set(srcs)
    foreach(dir ${ARG_DIRS})
        file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
        list(APPEND srcs ${found})
    endforeach()
    if(NOT srcs)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    korvo_warnings(${name})
endfunction()

# korvo_test_suite(<area> DEPS <targets>... [LABELS <labels>...])
# One test program per folder tests/<area>, registered with CTest as one test.
function(korvo_test_suite area)
    cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${area}/*.cpp)
    if(NOT srcs)
        return()
    endif()
    string(REPLACE "/" "_" target "test_${area}")
    add_executable(${target} ${srcs})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} korvo_testsupport GTest::gmock GTest::gtest)
    korvo_warnings(${target})
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "KORVO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# korvo_benchmark(<name> <source> DEPS <targets>...)
function(korvo_benchmark name source)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
    # Benchmarks may reuse the tests' in-memory fakes.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    korvo_warnings(${name})
endfunction()
