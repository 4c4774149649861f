# Builds the page in ui/ with one of its npm scripts (installing the npm
# packages first when they are missing); stops the build step on failure.
# Included by the -P scripts that compile a build of the page into a program.
function(run_ui_build ui_dir npm script)
  if(NOT EXISTS "${ui_dir}/node_modules")
    execute_process(COMMAND "${npm}" ci --no-audit --no-fund WORKING_DIRECTORY "${ui_dir}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "npm ci in ${ui_dir} failed")
    endif()
  endif()
  execute_process(COMMAND "${npm}" run ${script} WORKING_DIRECTORY "${ui_dir}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm run ${script} in ${ui_dir} failed")
  endif()
endfunction()
