# kavo_add_module(<target> <folder> [EXCLUDE <subfolder>...] LINKS <libs...>)
# Builds every .cpp under <folder> (except its main/ subfolder and the excluded
# subfolders, which are modules of their own) into one static library that
# links exactly <libs>: the modules and Qt parts it uses, nothing else. A folder
# that does not exist yet or has no sources yet becomes an interface target with
# the same links, so the targets that name it work while it is being filled;
# the glob notices new files at the next build.
function(kavo_add_module target folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE;LINKS")
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    list(FILTER srcs EXCLUDE REGEX "/${folder}/main/")
    foreach(sub ${arg_EXCLUDE})
        list(FILTER srcs EXCLUDE REGEX "/${folder}/${sub}/")
    endforeach()
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    if(cpps)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
        target_link_libraries(${target} PUBLIC ${arg_LINKS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}")
        target_link_libraries(${target} INTERFACE ${arg_LINKS})
    endif()
endfunction()

# kavo_add_tests(<folder> [ONLY <tst_names...>] [EXCEPT <tst_names...>] LINKS <libs...>):
# one QtTest executable per tests/<folder>/tst_*.cpp (or only the named ones,
# or all but the named ones), linking only <libs> (the library under test, its
# test support) and Qt Test, registered with CTest and run headless. A folder
# that does not exist yet adds nothing.
function(kavo_add_tests folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS;ONLY;EXCEPT")
    file(GLOB tsts CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tst_*.cpp")
    foreach(src ${tsts})
        get_filename_component(name ${src} NAME_WE)
        if((arg_ONLY AND NOT name IN_LIST arg_ONLY) OR name IN_LIST arg_EXCEPT)
            continue()
        endif()
        string(REPLACE "/" "_" prefix "${folder}")
        set(exe "${prefix}_${name}")
        add_executable(${exe} ${src})
        target_link_libraries(${exe} PRIVATE ${arg_LINKS} Qt6::Test)
        # The wait limits every test shares, QtTest's QTRY_ macros included.
        target_compile_options(${exe} PRIVATE -include "${CMAKE_SOURCE_DIR}/tests/support/waitlimits.h")
        set_target_properties(${exe} PROPERTIES BUILD_RPATH "${KAVO_BUNDLE_FRAMEWORKS}")
        add_test(NAME ${exe} COMMAND ${exe})
        set_tests_properties(${exe} PROPERTIES
            LABELS "${folder}"
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KAVO_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};KAVO_BUNDLE_DIR=${KAVO_BUNDLE_DIR}")
        # A limit is not what a test is about: generous enough for the busiest
        # machine the suite runs on, twice as many test jobs as cores and every
        # core busy besides (the slowest tests there take a few minutes; those
        # that take longer set their own).
        kavo_test_limit(${exe} 900)
    endforeach()
endfunction()

# kavo_test_limit(<test> <seconds>): a QtTest program's time limit. QtTest's
# own limit for one function (five minutes unless told) follows it, a little
# shorter, so that a function that hangs is named before CTest ends the test,
# and no function that passes on a busy machine is cut short.
function(kavo_test_limit test seconds)
    math(EXPR function_ms "(${seconds} - 30) * 1000")
    set_tests_properties(${test} PROPERTIES
        TIMEOUT ${seconds}
        ENVIRONMENT_MODIFICATION "QTEST_FUNCTION_TIMEOUT=set:${function_ms}")
endfunction()
