# Build helpers shared by every folder: warning flags, sanitizers, build speed
# (unity batches, precompiled headers, linker), and the glob-based library and
# test-suite declarations.

option(KORVO_UNITY "Compile each library and test program in unity batches" ON)
set(KORVO_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
set(KORVO_TEST_UNITY_BATCH 16 CACHE STRING "Test files per unity batch")
# Precompiled headers: on by default for Clang where no compiler cache is used
# (ccache missing, or CCACHE_DISABLE set when configuring, as in a cold CI run):
# there they cut the compile time of a sample of batches by about a tenth. With
# GCC 12 they do not pay (a batch of tests took 6 % longer, a library batch 2 %
# less), and with ccache objects built with a precompiled header miss the cache
# in a clone in another folder.
set(korvoPchDefault OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(NOT KORVO_CCACHE)
        set(korvoPchDefault ON)
    elseif(DEFINED ENV{CCACHE_DISABLE})
        string(TOLOWER "$ENV{CCACHE_DISABLE}" korvoCacheOff)
        if(NOT korvoCacheOff MATCHES "^(0|false|disable|no)$")
            set(korvoPchDefault ON)
        endif()
    endif()
endif()
option(KORVO_PCH "Precompile the standard library, GoogleTest and Qt headers" ${korvoPchDefault})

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

# Clang 14 leaves the sized ::operator delete(p, size) of C++14 off by default.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()

# Paths in debug information and __FILE__ relative to the checkout, so that a
# clone in another folder gets the same objects (and ccache hits).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

# mold links the test programs several times faster than the default linker.
# Programs it links unwind thrown exceptions to their handlers with GCC 12 and
# with Clang 14 (the exception tests of every suite run in both builds); with
# GCC 12, programs linked by lld 14 terminate on a thrown exception instead.
find_program(KORVO_MOLD ld.mold)
if(KORVO_MOLD)
    add_link_options(-fuse-ld=mold)
endif()

# Unity batches stay small, so that one changed file rebuilds a few files, not a
# whole library. Precompiled headers: one set per kind of target (library or
# test program: they differ in -fPIC/-fPIE and optimisation) and Qt level (none,
# QtGui, QtWidgets: what the target may include), each built by the first
# target of its kind and reused by the others.
set(KORVO_LIBRARY_PCH <algorithm> <cmath> <cstdint> <functional> <map> <memory> <string> <string_view> <vector>)
set(KORVO_TEST_PCH ${KORVO_LIBRARY_PCH} <filesystem> <gmock/gmock.h> <gtest/gtest.h>)
set(KORVO_GUI_PCH <QColor> <QImage> <QObject> <QPainter> <QPointer> <QString>)
set(KORVO_WIDGETS_PCH ${KORVO_GUI_PCH} <QAction> <QApplication> <QComboBox> <QHBoxLayout> <QKeyEvent> <QLabel>
    <QLineEdit> <QMenu> <QPushButton> <QVBoxLayout> <QWidget>)

# korvo_qt_level(<variable> <targets>...): WIDGETS, GUI or NONE, the highest Qt
# module the targets link, directly or through our libraries.
function(korvo_qt_level var)
    set(level NONE)
    set(pending ${ARGN})
    set(seen)
    while(pending)
        list(POP_FRONT pending item)
        if(item IN_LIST seen OR NOT TARGET ${item})
            continue()
        endif()
        list(APPEND seen ${item})
        if(item STREQUAL "Qt6::Widgets")
            set(level WIDGETS)
            break()
        elseif(item STREQUAL "Qt6::Gui")
            set(level GUI)
        endif()
        get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
        if(links)
            list(APPEND pending ${links})
        endif()
    endwhile()
    set(${var} ${level} PARENT_SCOPE)
endfunction()

# korvo_speedups(<target> LIBRARY|TEST <linked targets>...)
function(korvo_speedups target kind)
    if(KORVO_UNITY)
        set(batch ${KORVO_UNITY_BATCH})
        if(kind STREQUAL "TEST")
            set(batch ${KORVO_TEST_UNITY_BATCH})
        endif()
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
        # In a batch every file is an included one, where GCC takes a class
        # with a member of a file-local type for a header's mistake.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
            # GCC 12 at -O3 reports false overlaps, overflows and bounds errors
            # inside libstdc++'s string concatenation ("(" + std::string&&)
            # depending on what a batch inlines; which batch trips changes
            # whenever a file is added.
            if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
                target_compile_options(${target} PRIVATE -Wno-restrict)
                # The libraries trip too when compiled with the precompiled
                # headers, which change what GCC inlines.
                if(kind STREQUAL "TEST" OR KORVO_PCH)
                    target_compile_options(${target} PRIVATE -Wno-stringop-overflow -Wno-array-bounds)
                endif()
            endif()
        endif()
    endif()
    # Test code is compiled without optimisation in every configuration: the
    # libraries under test keep their configuration's level, and a test program
    # compiles in about half the time (GCC 12: 25 s instead of 57 s for a batch
    # of eight model tests at -O3).
    if(kind STREQUAL "TEST")
        target_compile_options(${target} PRIVATE -O0)
    endif()
    if(NOT KORVO_PCH)
        return()
    endif()
    korvo_qt_level(level ${ARGN})
    get_property(owner GLOBAL PROPERTY KORVO_PCH_OWNER_${kind}_${level})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        set(headers ${KORVO_${kind}_PCH})
        if(NOT level STREQUAL "NONE")
            list(APPEND headers ${KORVO_${level}_PCH})
        endif()
        target_precompile_headers(${target} PRIVATE ${headers})
        set_property(GLOBAL PROPERTY KORVO_PCH_OWNER_${kind}_${level} ${target})
    endif()
endfunction()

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
    korvo_speedups(${name} LIBRARY ${ARG_DEPS})
endfunction()

# korvo_test_timeout(<test> <seconds>)
# A hung test fails at its limit, naming the program: seconds is a few times
# the test's time in the release build on a loaded machine (ctest -j 16 on 8
# cores while another build runs); the sanitizer build, slower, multiplies it.
if(KORVO_SANITIZE OR KORVO_FUZZ)
    set(KORVO_TEST_TIMEOUT_FACTOR 3)
else()
    set(KORVO_TEST_TIMEOUT_FACTOR 1)
endif()
function(korvo_test_timeout test seconds)
    math(EXPR limit "${seconds} * ${KORVO_TEST_TIMEOUT_FACTOR}")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
endfunction()

# korvo_test_suite(<area> DEPS <targets>... [LABELS <labels>...])
# One test program per folder tests/<area>, registered with CTest as one test,
# with a time limit of 300 s (korvo_test_timeout; tests/CMakeLists.txt gives
# the longer programs theirs).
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
    korvo_speedups(${target} TEST ${ARG_DEPS})
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    # Leaks inside outside libraries (Qt, fontconfig) are listed in tests/lsan.supp.
    # intercept_tls_get_addr=0: GCC 12's leak checker misreads the dynamic TLS of
    # libraries loaded at run time (Qt's image plugins) and its tracer crashes at
    # exit; without that tracking it scans fewer roots, so it can only report
    # more, never hide a leak.
    set_tests_properties(${target} PROPERTIES
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "KORVO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0;UBSAN_OPTIONS=print_stacktrace=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    korvo_test_timeout(${target} 300)
endfunction()

# korvo_benchmark(<name> <source> DEPS <targets>...)
function(korvo_benchmark name source)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    # Every benchmark starts as the programs do (korvo_bench_start, bench/CMakeLists.txt).
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE korvo_bench_start ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
    # Benchmarks may reuse the tests' in-memory fakes.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    korvo_warnings(${name})
endfunction()
