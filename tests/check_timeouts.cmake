# Every test of the build folder BUILD_DIR has a time limit of its own: a
# hung poll or child ends the run instead of blocking it.
#   cmake -DCTEST=ctest -DBUILD_DIR=build -P check_timeouts.cmake
# ctest writes its own log (Testing/Temporary/LastTest.log) under the folder
# it runs in, even when it only lists: it lists from a folder of its own
# that takes in the tests of `dir`, so that the log of the run this check is
# part of stays.
function(list_tests dir out)
  set(listing_dir ${dir}/timeouts-listing)
  file(MAKE_DIRECTORY ${listing_dir})
  file(WRITE ${listing_dir}/CTestTestfile.cmake "subdirs(\"${dir}\")\n")
  execute_process(COMMAND ${CTEST} --show-only=json-v1 --test-dir ${listing_dir}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ctest could not list the tests")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# First on a folder of one test with a log of its own: the log stays.
set(probe ${BUILD_DIR}/timeouts-probe)
file(REMOVE_RECURSE ${probe})
file(WRITE ${probe}/CTestTestfile.cmake
     "add_test(probe \"${CMAKE_COMMAND}\" -E true)\nset_tests_properties(probe PROPERTIES TIMEOUT 5)\n")
file(WRITE ${probe}/Testing/Temporary/LastTest.log "the run's own log\n")
list_tests(${probe} listing)
file(READ ${probe}/Testing/Temporary/LastTest.log kept)
file(REMOVE_RECURSE ${probe})
if(NOT kept STREQUAL "the run's own log\n")
  message(FATAL_ERROR "listing the tests overwrote ctest's log of the run")
endif()

list_tests(${BUILD_DIR} listing)
string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "no tests listed")
endif()
set(missing "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${listing}" tests ${i} name)
  set(limited FALSE)
  string(JSON nprops ERROR_VARIABLE noProps LENGTH "${listing}" tests ${i} properties)
  if(NOT noProps AND nprops GREATER 0)
    math(EXPR lastProp "${nprops} - 1")
    foreach(j RANGE ${lastProp})
      string(JSON prop GET "${listing}" tests ${i} properties ${j} name)
      if(prop STREQUAL "TIMEOUT")
        string(JSON limit GET "${listing}" tests ${i} properties ${j} value)
        if(limit GREATER 0)
          set(limited TRUE)
        endif()
      endif()
    endforeach()
  endif()
  if(NOT limited)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "tests without a TIMEOUT: ${missing}")
endif()
message(STATUS "${count} tests, each with a TIMEOUT")
