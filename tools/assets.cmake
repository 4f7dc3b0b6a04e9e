# The program's embedded data, generated while it is built, in the library
# kelvara_assets:
#   embedded_assets.cpp  the asset store's tables: every file of the frontend
#                        folder, Brotli-compressed, and the policy's hash sources
#   window_icon.cpp      the default window icon, the first image of icons/icon.ico
add_library(kelvara_csp_hash STATIC ${CMAKE_CURRENT_LIST_DIR}/csp_hash.cpp)
target_include_directories(kelvara_csp_hash PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kelvara_csp_hash PUBLIC OpenSSL::Crypto PRIVATE kelvara_warnings)

add_executable(embed_assets ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE kelvara_csp_hash PkgConfig::BROTLI kelvara_warnings)

add_executable(ico_to_rgba ${CMAKE_CURRENT_LIST_DIR}/ico_to_rgba.cpp)
target_link_libraries(ico_to_rgba PRIVATE kelvara_warnings)

# The configuration's frontend_dir, "../dist" from config/.
cmake_path(SET KELVARA_FRONTEND_DIR NORMALIZE "${PROJECT_SOURCE_DIR}/config/../dist")
# Scripts whose hash source every local page's policy receives.
set(KELVARA_HASHED_SCRIPTS /splash.js)

set(KELVARA_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KELVARA_GENERATED_DIR})

# The frontend folder as built: a copy in which the splash page names the web
# application's origin (the scheme and host of KELVARA_WEB_URL); every other
# file is copied byte for byte. configure_file re-runs the copy when a file
# changes.
string(REGEX REPLACE "/+$" "" KELVARA_WEB_ORIGIN "${KELVARA_WEB_URL}")
string(TOLOWER "${KELVARA_WEB_ORIGIN}" KELVARA_WEB_ORIGIN)
set(KELVARA_BUILT_FRONTEND_DIR ${KELVARA_GENERATED_DIR}/frontend)
file(REMOVE_RECURSE ${KELVARA_BUILT_FRONTEND_DIR})
file(GLOB_RECURSE KELVARA_SOURCE_FRONTEND_FILES CONFIGURE_DEPENDS ${KELVARA_FRONTEND_DIR}/*)
set(KELVARA_FRONTEND_FILES)
foreach(source ${KELVARA_SOURCE_FRONTEND_FILES})
  file(RELATIVE_PATH relative ${KELVARA_FRONTEND_DIR} ${source})
  if(relative STREQUAL "index.html")
    configure_file(${source} ${KELVARA_BUILT_FRONTEND_DIR}/${relative} @ONLY)
  else()
    configure_file(${source} ${KELVARA_BUILT_FRONTEND_DIR}/${relative} COPYONLY)
  endif()
  list(APPEND KELVARA_FRONTEND_FILES ${KELVARA_BUILT_FRONTEND_DIR}/${relative})
endforeach()
# The file list is part of the command, so adding or removing a file re-runs it.
list(SORT KELVARA_FRONTEND_FILES)
set(hash_script_args)
foreach(key ${KELVARA_HASHED_SCRIPTS})
  list(APPEND hash_script_args --hash-script ${key})
endforeach()
add_custom_command(
  OUTPUT ${KELVARA_GENERATED_DIR}/embedded_assets.cpp
  COMMAND embed_assets ${KELVARA_GENERATED_DIR}/embedded_assets.cpp ${KELVARA_BUILT_FRONTEND_DIR} ${hash_script_args}
          ${KELVARA_FRONTEND_FILES}
  DEPENDS embed_assets ${KELVARA_FRONTEND_FILES}
  COMMENT "Embedding the frontend folder"
  VERBATIM)

add_custom_command(
  OUTPUT ${KELVARA_GENERATED_DIR}/window_icon.cpp
  COMMAND ico_to_rgba ${PROJECT_SOURCE_DIR}/icons/icon.ico ${KELVARA_GENERATED_DIR}/window_icon.cpp
  DEPENDS ico_to_rgba ${PROJECT_SOURCE_DIR}/icons/icon.ico
  COMMENT "Decoding the default window icon"
  VERBATIM)

add_library(kelvara_assets STATIC ${KELVARA_GENERATED_DIR}/embedded_assets.cpp ${KELVARA_GENERATED_DIR}/window_icon.cpp)
target_include_directories(kelvara_assets PRIVATE ${PROJECT_SOURCE_DIR})
# The store (config/asset_store.cpp) decodes the assets with libbrotlidec.
target_link_libraries(kelvara_assets PUBLIC PkgConfig::BROTLI PRIVATE kelvara_platform)

# The asset-store test checks the stored hash sources with the build's own
# routine; its target exists only once tests/ has been read.
function(kelvara_link_asset_store_test)
  if(TARGET asset_store_test)
    target_link_libraries(asset_store_test PRIVATE kelvara_csp_hash)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kelvara_link_asset_store_test)
