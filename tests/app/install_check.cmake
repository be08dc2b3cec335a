file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
# The installed binaries find their libraries beside themselves only.
execute_process(COMMAND ${CMAKE_COMMAND} -DDIRS=${PREFIX} -DPREFIX=${PREFIX} -P ${RUNPATH_CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed search paths: ${out} ${err}")
endif()
# Run from a folder of its own, so nothing is found through the working
# directory.
execute_process(COMMAND ${PREFIX}/bin/brisk run ${SOURCE_DIR}/examples/plan.dxf
                        --script ${SOURCE_DIR}/examples/demo.scr --output ${PREFIX}/out.dxf
                WORKING_DIRECTORY ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed brisk failed: ${out} ${err}")
endif()
if(err MATCHES "warning")
  message(FATAL_ERROR "installed brisk warned: ${err}")
endif()
file(READ ${PREFIX}/out.dxf saved)
if(NOT saved MATCHES "Living Room")
  message(FATAL_ERROR "the installed brisk did not run TCASE")
endif()
# The man page and the shell completion are installed where man, bash and
# zsh look.
foreach(file share/man/man1/brisk.1 share/bash-completion/completions/brisk
             share/zsh/site-functions/_brisk)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "cmake --install did not install ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/share/man/man1/brisk.1 page)
if(NOT page MATCHES "\\.SH EXIT STATUS")
  message(FATAL_ERROR "the installed man page has no exit statuses")
endif()
