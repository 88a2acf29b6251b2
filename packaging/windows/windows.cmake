# The Windows program's extras: version information in kalamora.exe, and the
# helper the Wine desktop tests drive Windows with.
if(NOT WIN32)
  return()
endif()
if(TARGET kalamora)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${CMAKE_BINARY_DIR}/kalamora_version.rc @ONLY)
  target_sources(kalamora PRIVATE ${CMAKE_BINARY_DIR}/kalamora_version.rc)
endif()
