# Read at the former release's project() (CMAKE_PROJECT_INCLUDE) when test_package builds it:
# its targets are compiled in batches, in about half the time of one source at a time. Two of
# its sources define a file-local helper under a name that another source of the same target
# uses too; they are compiled on their own. Its sources themselves stay as released.
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _orvanti_former_compiled_apart)
function(_orvanti_former_compiled_apart)
  foreach(source client/core/KVClientSession.cpp client/scripting/KVScriptRunner.cpp client/calls/ui/KVNotificationPanel.cpp)
    get_filename_component(folder ${CMAKE_SOURCE_DIR}/${source} DIRECTORY)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${folder}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
