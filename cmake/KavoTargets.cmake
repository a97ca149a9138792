# kavo_add_module(<target> <folder> <qt libs...>)
# Builds every .cpp under <folder> (except its main/ subfolder) into one static
# library. A folder that has no sources yet becomes an interface target so the
# group link still works.
set(KAVO_MODULES "")
function(kavo_add_module target folder)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    list(FILTER srcs EXCLUDE REGEX "/${folder}/main/")
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    if(cpps)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
        target_link_libraries(${target} PUBLIC kavoplatform ${ARGN})
        set(KAVO_MODULES ${KAVO_MODULES} ${target} PARENT_SCOPE)
    endif()
endfunction()

# kavo_add_test_dir(<folder>): one QtTest executable per tests/<folder>/tst_*.cpp,
# registered with CTest and run headless.
function(kavo_add_tests folder)
    file(GLOB tsts CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tst_*.cpp")
    foreach(src ${tsts})
        get_filename_component(name ${src} NAME_WE)
        string(REPLACE "/" "_" prefix "${folder}")
        set(exe "${prefix}_${name}")
        add_executable(${exe} ${src})
        target_link_libraries(${exe} PRIVATE kavo_testsupport kavo_all Qt6::Test)
        set_target_properties(${exe} PROPERTIES BUILD_RPATH "${KAVO_BUNDLE_FRAMEWORKS}")
        add_test(NAME ${exe} COMMAND ${exe})
        set_tests_properties(${exe} PROPERTIES
            LABELS "${folder}"
            TIMEOUT 300
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KAVO_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};KAVO_BUNDLE_DIR=${KAVO_BUNDLE_DIR}")
    endforeach()
endfunction()
