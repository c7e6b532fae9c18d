include(KorvelUnity)

# Every folder below ROOT that holds a CMakeLists.txt is added as one leaf.
# Folders never nest their own CMakeLists.txt: each library, test or tool
# folder stands on its own, so adding one touches no shared file.
function(korvel_add_leaf_directories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS
       RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# korvel_library(NAME SOURCES ... DEPS ...): a static library whose headers
# are included relative to src/ (for example "platform/foundation/Value.h").
function(korvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  korvel_unity(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# korvel_test(NAME SOURCES ... DEPS ... [LABELS ...] [DISPLAY] [SERIAL]
#             [MEASURES_MEMORY] [SHARDS N] [ALONE TEST ...]
#             [ALONE_SERIAL TEST ...] [TIMEOUT S] [TEST_TIMEOUT S] [COST S]):
# a GoogleTest executable registered with CTest.
#
# Its tests run in N processes (SHARDS, 1 by default), each taking every
# N-th test, through tests/support/run-batch.py: a process a test would pay
# a sanitized start-up each time, and run-batch still names a failing test
# with its own log. A test that needs a process of its own (one that measures
# how much its process grows, say) is named in ALONE (GoogleTest patterns)
# and runs alone, in a CTest test of its own; one in ALONE_SERIAL runs so
# with nothing beside it either (a test whose verdict the pace of the
# processes beside it would change).
# DISPLAY marks tests that need an X display: each of their processes gets a
# virtual X server of its own, so they run beside the rest. SERIAL keeps a
# run from running beside any other. MEASURES_MEMORY marks tests that bound
# what a process holds: under AddressSanitizer they run without its
# quarantine of freed memory, which would count as held (every other check
# stays on). TIMEOUT bounds each run (1200 s by default), TEST_TIMEOUT each
# test in it (300 s by default; the runner names a test stopped at it and
# runs the tests after it). COST is about how
# many seconds all the tests take on one core: CTest starts the costliest
# runs first (until it has times of its own from an earlier run), so that a
# long one does not start last and run on alone.
function(korvel_test name)
  cmake_parse_arguments(ARG "DISPLAY;SERIAL;MEASURES_MEMORY" "TIMEOUT;TEST_TIMEOUT;SHARDS;COST" "SOURCES;DEPS;LABELS;ALONE;ALONE_SERIAL" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  korvel_unity(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} korvel_testsupport GTest::gtest GTest::gmock)
  set(labels ${ARG_LABELS})
  if(ARG_DISPLAY)
    list(APPEND labels display)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1200)
  endif()
  if(NOT ARG_TEST_TIMEOUT)
    set(ARG_TEST_TIMEOUT 300)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  set_target_properties(${name} PROPERTIES
    KORVEL_TEST_LABELS "${labels}" KORVEL_TEST_MEASURES_MEMORY "${ARG_MEASURES_MEMORY}"
    KORVEL_TEST_DISPLAY "${ARG_DISPLAY}" KORVEL_TEST_SERIAL "${ARG_SERIAL}"
    KORVEL_TEST_TIMEOUT ${ARG_TIMEOUT} KORVEL_TEST_TEST_TIMEOUT ${ARG_TEST_TIMEOUT} KORVEL_TEST_SHARDS ${ARG_SHARDS} KORVEL_TEST_ALONE "${ARG_ALONE}"
    KORVEL_TEST_ALONE_SERIAL "${ARG_ALONE_SERIAL}"
    KORVEL_TEST_COST ${ARG_COST})
  korvel_test_runs(${name})
endfunction()

# korvel_test_runs(NAME [SUFFIX S] [ENVIRONMENT VAR=VALUE ...]): registers
# the CTest runs of a korvel_test executable (korvel_test calls it); called
# again with a SUFFIX, it runs all of its tests once more under another
# environment.
function(korvel_test_runs name)
  cmake_parse_arguments(ARG "" "SUFFIX" "ENVIRONMENT" ${ARGN})
  foreach(property LABELS MEASURES_MEMORY DISPLAY SERIAL TIMEOUT TEST_TIMEOUT SHARDS ALONE ALONE_SERIAL COST)
    get_target_property(${property} ${name} KORVEL_TEST_${property})
  endforeach()
  # -B: the runner leaves no byte-code in the source tree.
  set(runner ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tests/support/run-batch.py)
  math(EXPR runner_timeout "${TIMEOUT} - 60")
  list(APPEND runner --timeout ${runner_timeout} --test-timeout ${TEST_TIMEOUT})
  if(DISPLAY)
    list(APPEND runner --display)
  endif()
  math(EXPR shard_cost "${COST} / ${SHARDS}")
  set(props TIMEOUT ${TIMEOUT} COST ${shard_cost})
  if(LABELS)
    list(APPEND props LABELS "${LABELS}")
  endif()
  if(SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(MEASURES_MEMORY)
    list(APPEND props ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::quarantine_size_mb=0")
  endif()
  set(alone_patterns ${ALONE} ${ALONE_SERIAL})
  list(JOIN alone_patterns ":" alone_filter)
  set(batch_filter "*")
  if(alone_filter)
    set(batch_filter "*-${alone_filter}")
  endif()
  set(runs "")
  if(SHARDS EQUAL 1)
    add_test(NAME ${name}${ARG_SUFFIX} COMMAND ${runner} --filter ${batch_filter} -- $<TARGET_FILE:${name}>)
    list(APPEND runs ${name}${ARG_SUFFIX})
  else()
    math(EXPR last "${SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(run ${name}${ARG_SUFFIX}/${number})
      add_test(NAME ${run} COMMAND ${runner} --shard ${index}/${SHARDS} --filter ${batch_filter}
        -- $<TARGET_FILE:${name}>)
      list(APPEND runs ${run})
    endforeach()
  endif()
  foreach(pattern IN LISTS ALONE)
    set(run ${name}${ARG_SUFFIX}/${pattern})
    add_test(NAME ${run} COMMAND ${runner} --each --filter ${pattern} -- $<TARGET_FILE:${name}>)
    list(APPEND runs ${run})
  endforeach()
  set_tests_properties(${runs} PROPERTIES ${props})
  foreach(pattern IN LISTS ALONE_SERIAL)
    set(run ${name}${ARG_SUFFIX}/${pattern})
    add_test(NAME ${run} COMMAND ${runner} --each --filter ${pattern} -- $<TARGET_FILE:${name}>)
    set_tests_properties(${run} PROPERTIES ${props} RUN_SERIAL TRUE)
    list(APPEND runs ${run})
  endforeach()
  # The sanitizers' options go with every test, however CTest is started
  # (a list: set apart from the other properties, which it would split).
  set(environment ${KORVEL_SANITIZER_ENVIRONMENT} ${ARG_ENVIRONMENT})
  if(environment)
    set_tests_properties(${runs} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

# korvel_built_file(VAR target): the target's file below the build folder, as
# a generator expression. Tests name their helper programs this way in
# compile definitions (testsupport::built makes the path whole), so that no
# object carries the checkout's folder and clones elsewhere share the cache.
function(korvel_built_file out target)
  set(${out} "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${PROJECT_BINARY_DIR}>" PARENT_SCOPE)
endfunction()
