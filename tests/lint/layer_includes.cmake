# The folders point one way. At the top, the entry rooms (shell/, commands/,
# web/ and the programs under tools/) see the shared state AppState, which
# app/ builds; every room below them takes only the part it needs (the
# recording code its RecordingContext), so none of them includes app/ or an
# entry room. Below, the storage folders: history/ (history.db and the
# queues it keeps) is the bottom, shared_history/ (the server) builds on it,
# and the station's logic (recordings/, archive/, settings/) sits above both.
# Of the logic, archive/ (copying clips into the archive folder) builds on
# recordings/, which owns the clips and finding them (clip_source), so
# recordings/ never includes archive/; the plain helpers of base/ include
# nothing of the program. A file that includes a folder above it, in any
# sub-folder of its room, fails here.
set(VELKOR_ENTRY_ROOMS "app commands shell web")
set(VELKOR_LAYER_RULES
  "base|${VELKOR_ENTRY_ROOMS} archive evidence history platform recordings settings shared_history update"
  "history|${VELKOR_ENTRY_ROOMS} shared_history archive recordings settings update"
  "shared_history|${VELKOR_ENTRY_ROOMS} archive recordings settings update"
  "recordings|${VELKOR_ENTRY_ROOMS} archive"
  "archive|${VELKOR_ENTRY_ROOMS}"
  "evidence|${VELKOR_ENTRY_ROOMS}"
  "platform|${VELKOR_ENTRY_ROOMS}"
  "settings|${VELKOR_ENTRY_ROOMS}"
  "update|${VELKOR_ENTRY_ROOMS}")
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
