# Build step that puts the page into the executable: builds ui/ with Vite
# (npm run build -> ui/dist), then lists every file in a .qrc under the
# prefix /page and compiles it with rcc into a C++ source.
#
# Inputs: UI_DIR, OUT_DIR, RCC, NPM.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/run_ui_build.cmake)
run_ui_build("${UI_DIR}" "${NPM}" build)
set(dist "${UI_DIR}/dist")

if(NOT EXISTS "${dist}/index.html")
  message(FATAL_ERROR "${dist}/index.html is missing")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dist}" "${dist}/*")
list(SORT files)
set(qrc "<RCC>\n  <qresource prefix=\"/page\">\n")
foreach(f IN LISTS files)
  string(APPEND qrc "    <file alias=\"${f}\">${dist}/${f}</file>\n")
endforeach()
string(APPEND qrc "  </qresource>\n</RCC>\n")
file(WRITE "${OUT_DIR}/page.qrc" "${qrc}")

execute_process(COMMAND "${RCC}" --name velkor_page --output "${OUT_DIR}/qrc_page.cpp" "${OUT_DIR}/page.qrc"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "rcc failed on ${OUT_DIR}/page.qrc")
endif()
