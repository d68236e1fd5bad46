# Checks that the source folders include each other in one direction only:
# a layer includes headers of its own folder and of the layers below it, never
# of a layer above. Run as a test:
#   cmake -DKORVO_SOURCE_DIR=<checkout>/src -P IncludeDirections.cmake
# Each include that goes the wrong way is printed; the script fails if any does.
cmake_minimum_required(VERSION 3.25)

# The Qt-free libraries, lowest first.
set(qtFreeLayers platform base geometry db remote server service)
# What each checked folder may include besides itself. A folder is the first
# path component, except the Qt parts kept below a Qt-free folder.
set(layerIndex 0)
foreach(layer ${qtFreeLayers})
    math(EXPR end "${layerIndex} + 1")
    list(SUBLIST qtFreeLayers 0 ${end} below)
    set(allowed_${layer} ${below})
    set(layerIndex ${end})
endforeach()
# Render paints what the model and the windows above it hand down.
set(allowed_render platform base geometry db remote platform/gdi baseui render)

# Units whose includes go one way inside a folder: "<unit>|<unit it must not include>".
set(unitRules
    "server/KorvoServerObjects|server/ServerXmlRequests"
    "editing/ContourPropForms|editing/ShapeEditors"
    "model/ProjectViewsQueue|model/ProjectViews"
    "platform/gdi/GdiPaint|platform/gdi/GdiPagedDraw"
    "scripting/BrowsedScriptingMenuInfos|scripting/BrowsedScriptingMenus")

function(folder_of path result)
    if(path MATCHES "^(platform/gdi|platform/print|remote/forms)/")
        set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
    elseif(path MATCHES "^([A-Za-z]+)/")
        set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE)
    endif()
endfunction()

if(NOT IS_DIRECTORY "${KORVO_SOURCE_DIR}")
    message(FATAL_ERROR "KORVO_SOURCE_DIR is not a folder: ${KORVO_SOURCE_DIR}")
endif()
file(GLOB_RECURSE sources RELATIVE "${KORVO_SOURCE_DIR}" "${KORVO_SOURCE_DIR}/*.h" "${KORVO_SOURCE_DIR}/*.cpp")
set(wrong 0)
set(checked 0)
foreach(source ${sources})
    folder_of("${source}" folder)
    string(REGEX REPLACE "\\.(h|cpp)$" "" unit "${source}")
    set(forbiddenUnits "")
    foreach(rule ${unitRules})
        string(REPLACE "|" ";" pair "${rule}")
        list(GET pair 0 ruleUnit)
        list(GET pair 1 ruleTarget)
        if(unit STREQUAL ruleUnit)
            list(APPEND forbiddenUnits ${ruleTarget})
        endif()
    endforeach()
    if(NOT DEFINED allowed_${folder} AND NOT forbiddenUnits)
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${KORVO_SOURCE_DIR}/${source}" lines REGEX "^#include \"[A-Za-z]+/")
    foreach(line ${lines})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
        string(REGEX REPLACE "\\.h$" "" includedUnit "${included}")
        folder_of("${included}" includedFolder)
        if(DEFINED allowed_${folder} AND NOT includedFolder IN_LIST allowed_${folder})
            message("${source}: includes ${included} of ${includedFolder}, a layer above ${folder}")
            math(EXPR wrong "${wrong} + 1")
        endif()
        if(includedUnit IN_LIST forbiddenUnits)
            message("${source}: includes ${included}, which builds on ${unit}")
            math(EXPR wrong "${wrong} + 1")
        endif()
    endforeach()
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no source file was checked under ${KORVO_SOURCE_DIR}")
endif()
if(wrong GREATER 0)
    message(FATAL_ERROR "${wrong} includes go against the layers")
endif()
message("${checked} files include in the direction of the layers")
