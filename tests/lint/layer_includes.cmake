# The storage folders point one way: history/ (history.db and the queues it
# keeps) is the bottom, shared_history/ (the server) builds on it, and the
# station's logic (app/, commands/, recordings/, archive/, settings/, shell/)
# sits above both. Of the logic, archive/ (copying clips into the archive
# folder) builds on recordings/, which owns the clips and finding them
# (clip_source), so recordings/ never includes archive/; the plain helpers
# of base/ include nothing of the program. A file that includes a folder
# above it fails here.
set(VELKOR_LAYER_RULES
  "base|app archive commands evidence history platform recordings settings shared_history shell update"
  "history|shared_history app archive commands recordings settings shell update"
  "shared_history|app archive commands recordings settings shell update"
  "recordings|archive")
set(failures "")
foreach(rule IN LISTS VELKOR_LAYER_RULES)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 above)
  string(REPLACE " " "|" above_pattern "${above}")
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${folder}/*.h" "${SOURCE_DIR}/src/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^#include \"(${above_pattern})/")
    foreach(line IN LISTS includes)
      string(APPEND failures "${file}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "a folder includes one above it:\n${failures}")
endif()
