# The cpp_tidy test: run-clang-tidy with CHECKS over the .cpp files of
# src/(FOLDERS)/ in BUILD_DIR's compile_commands.json.
#
# VELKOR_TIDY (environment) chooses the files:
#   changed (the default): those a change touches, i.e. what differs from
#     the merge base with VELKOR_TIDY_BASE (default main, else origin/main;
#     uncommitted and new files included), or on main itself with a clean
#     tree what the last commit changed; plus every file that includes a
#     changed header of those folders;
#   all: every file (`make test`, CI).
#
# Inputs: SOURCE_DIR, BUILD_DIR, RUN_CLANG_TIDY, CHECKS, FOLDERS (a regex
# alternative of folder names under src/).
cmake_minimum_required(VERSION 3.25)

set(scope "$ENV{VELKOR_TIDY}")
if(scope STREQUAL "")
  set(scope changed)
endif()
if(NOT scope MATCHES "^(changed|all)$")
  message(FATAL_ERROR "VELKOR_TIDY must be changed or all, not \"${scope}\"")
endif()

set(folder_pattern "^src/(${FOLDERS})/[^/]+\\.(cpp|h)$")

if(scope STREQUAL "changed")
  set(base "$ENV{VELKOR_TIDY_BASE}")
  if(base STREQUAL "")
    # A fresh clone of a branch has main as origin/main only.
    set(base main)
    execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --verify --quiet main
      OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      set(base origin/main)
    endif()
  endif()
  execute_process(COMMAND git -C ${SOURCE_DIR} merge-base HEAD ${base}
    OUTPUT_VARIABLE merge_base OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(STATUS "no merge base with ${base}: every file is checked")
    set(scope all)
  else()
    # On main itself (a clean tree at the base) the change is the last commit.
    execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse HEAD
      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND git -C ${SOURCE_DIR} status --porcelain -- src
      OUTPUT_VARIABLE dirty OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(head STREQUAL merge_base AND dirty STREQUAL "")
      execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --verify --quiet HEAD~1
        OUTPUT_VARIABLE parent OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
      if(rc EQUAL 0)
        set(merge_base ${parent})
        set(base "the last commit's parent")
      endif()
    endif()
  endif()
endif()

if(scope STREQUAL "all")
  set(file_args "${SOURCE_DIR}/src/(${FOLDERS})/")
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} diff --name-only --diff-filter=d ${merge_base}
    OUTPUT_VARIABLE changed RESULT_VARIABLE rc1)
  execute_process(COMMAND git -C ${SOURCE_DIR} ls-files --others --exclude-standard -- src
    OUTPUT_VARIABLE added RESULT_VARIABLE rc2)
  if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
    message(FATAL_ERROR "git could not list the changed files")
  endif()
  string(REPLACE "\n" ";" paths "${changed}\n${added}")
  set(sources "")
  set(headers "")
  foreach(path IN LISTS paths)
    if(path MATCHES "${folder_pattern}")
      if(path MATCHES "\\.h$")
        list(APPEND headers ${path})
      else()
        list(APPEND sources ${path})
      endif()
    endif()
  endforeach()
  # A header is checked through the files that include it (#include "folder/name.h").
  if(headers)
    file(GLOB_RECURSE candidates RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp)
    foreach(header IN LISTS headers)
      string(REGEX REPLACE "^src/" "" include_name "${header}")
      string(REPLACE "." "\\." include_pattern "${include_name}")
      foreach(candidate IN LISTS candidates)
        if(candidate MATCHES "${folder_pattern}")
          file(STRINGS ${SOURCE_DIR}/${candidate} hits REGEX "^#include \"${include_pattern}\"")
          if(hits)
            list(APPEND sources ${candidate})
          endif()
        endif()
      endforeach()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES sources)
  if(NOT sources)
    message(STATUS "clang-tidy: no file of src/(${FOLDERS})/ differs from ${base}; VELKOR_TIDY=all checks every file")
    return()
  endif()
  list(LENGTH sources count)
  message(STATUS "clang-tidy: ${count} file(s) changed since ${base}: ${sources}")
  set(file_args "")
  foreach(source IN LISTS sources)
    string(REPLACE "." "\\." escaped "${SOURCE_DIR}/${source}")
    list(APPEND file_args "${escaped}$")
  endforeach()
endif()

# A unity build's database names its batches, not the sources: each source a
# batch includes gets the batch's command with the batch's path replaced by its
# own, in a database of its own for clang-tidy.
file(READ ${BUILD_DIR}/compile_commands.json database)
string(JSON entry_count LENGTH "${database}")
set(per_source "")
if(entry_count GREATER 0)
  math(EXPR last "${entry_count} - 1")
  foreach(i RANGE ${last})
    string(JSON entry GET "${database}" ${i})
    string(JSON compiled GET "${entry}" file)
    if(compiled MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
      file(STRINGS ${compiled} included REGEX "^#include \"")
      foreach(line IN LISTS included)
        string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${line}")
        string(REPLACE "${compiled}" "${source}" source_entry "${entry}")
        list(APPEND per_source "${source_entry}")
      endforeach()
    else()
      list(APPEND per_source "${entry}")
    endif()
  endforeach()
endif()
list(JOIN per_source ",\n" joined)
set(tidy_database_dir ${BUILD_DIR}/tidy)
file(WRITE ${tidy_database_dir}/compile_commands.json "[\n${joined}\n]\n")

# A source missing from the database would be skipped without a word.
if(scope STREQUAL "all")
  string(FIND "${joined}" "${SOURCE_DIR}/src/" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the compile database of ${BUILD_DIR} names no source of src/")
  endif()
else()
  foreach(source IN LISTS sources)
    string(FIND "${joined}" "\"${SOURCE_DIR}/${source}\"" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${source} is not in the compile database of ${BUILD_DIR}: build first")
    endif()
  endforeach()
endif()

execute_process(COMMAND ${RUN_CLANG_TIDY} -quiet -p ${tidy_database_dir} "-checks=${CHECKS}" ${file_args}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "clang-tidy found faults (exit ${rc})")
endif()
