# Checks that the source folders include each other in one direction only:
# a layer includes headers of its own folder and of the layers below it, never
# of a layer above. Run as a test:
#   cmake -DKORVO_SOURCE_DIR=<checkout>/src -P IncludeDirections.cmake
# Each include that goes the wrong way is printed; the script fails if any does.
cmake_minimum_required(VERSION 3.25)

# The layers, lowest first; a folder includes its own headers and those of
# the folders before it on its chain, never one above:
#   Qt-free:  platform -> base -> geometry -> db -> remote -> server -> service
#   windows:  (platform .. remote) -> platform/gdi -> platform/print -> render -> baseui
#             -> remote/forms -> figures -> model -> editing -> scripting -> layouts
#             -> explorer -> queries -> automation -> desktop -> mapcontrol
#   beside:   admin on baseui and remote/forms; serverui on server and baseui.
# A lower unit that must reach an upper one declares a hook or an interface
# that the upper unit installs at its start-up. Every folder under src/ has a
# place here: a new folder fails the check until it is given one.
set(qtFreeLayers platform base geometry db remote server service)
set(windowLayers platform/gdi platform/print render baseui remote/forms figures model editing scripting layouts
    explorer queries automation desktop mapcontrol)
# What each folder may include besides itself.
function(chain_layers prefix)
    set(below ${prefix})
    foreach(layer ${ARGN})
        list(APPEND below ${layer})
        set(allowed_${layer} ${below} PARENT_SCOPE)
    endforeach()
endfunction()
chain_layers("" ${qtFreeLayers})
chain_layers("platform;base;geometry;db;remote" ${windowLayers})
set(allowed_admin platform base geometry db remote platform/gdi platform/print render baseui remote/forms admin)
set(allowed_serverui platform base geometry db remote server platform/gdi render baseui serverui)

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
    if(NOT DEFINED allowed_${folder})
        message("${source}: the folder ${folder} has no place among the layers")
        math(EXPR wrong "${wrong} + 1")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${KORVO_SOURCE_DIR}/${source}" lines REGEX "^#include \"[A-Za-z]+/")
    foreach(line ${lines})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
        string(REGEX REPLACE "\\.h$" "" includedUnit "${included}")
        folder_of("${included}" includedFolder)
        if(NOT includedFolder IN_LIST allowed_${folder})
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
