# Runs one script test: the driver on SCRIPT (NAME.pkg), its standard output
# compared with EXPECTED. A NAME.cmd beside the script holds the command text
# to run instead of "main". With ENCIPHER the package is first enciphered by
# that tool into WORK and run from there, so the logged file name stays the
# same. The driver must end normally (status 0, or 1 for a failure it
# reported); anything else, a crash or a sanitizer report, fails the test.
cmake_minimum_required(VERSION 3.25)

get_filename_component(name "${SCRIPT}" NAME)
get_filename_component(dir "${SCRIPT}" DIRECTORY)
string(REGEX REPLACE "\\.pkg$" ".cmd" command_file "${SCRIPT}")
set(arguments "${name}")
if(EXISTS "${command_file}")
  file(READ "${command_file}" commands)
  string(REGEX REPLACE "\n$" "" commands "${commands}")
  list(APPEND arguments "${commands}")
endif()

if(ENCIPHER)
  file(MAKE_DIRECTORY "${WORK}")
  execute_process(COMMAND "${ENCIPHER}" "${SCRIPT}" "${WORK}/${name}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "enciphering ${SCRIPT} failed: ${status}")
  endif()
  set(dir "${WORK}")
endif()

execute_process(COMMAND "${DRIVER}" ${arguments}
  WORKING_DIRECTORY "${dir}"
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ "${EXPECTED}" expected)

if(NOT (status EQUAL 0 OR status EQUAL 1))
  message(FATAL_ERROR "the driver ended with ${status}\n--- output\n${output}--- errors\n${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "output differs from ${EXPECTED}\n--- expected\n${expected}--- got\n${output}--- errors\n${errors}")
endif()
