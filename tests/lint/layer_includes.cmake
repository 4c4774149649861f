# The storage folders point one way: history/ (history.db and the queues it
# keeps) is the bottom, shared_history/ (the server) builds on it, and the
# station's logic (app/, commands/, recordings/, archive/, settings/, shell/)
# sits above both. A storage file that includes a folder above it fails here.
set(VELKOR_LAYER_RULES
  "history|shared_history app archive commands recordings settings shell update"
  "shared_history|app archive commands recordings settings shell update")
set(failures "")
foreach(rule IN LISTS VELKOR_LAYER_RULES)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 above)
  string(REPLACE " " "|" above_pattern "${above}")
  file(GLOB files "${SOURCE_DIR}/src/${folder}/*.h" "${SOURCE_DIR}/src/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^#include \"(${above_pattern})/")
    foreach(line IN LISTS includes)
      string(APPEND failures "${file}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "storage includes a folder above it:\n${failures}")
endif()
