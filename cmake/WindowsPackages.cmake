# What a Windows user downloads, made by `make windows` (windows.mk):
#  - bytecarve-VERSION-windows-x64.zip, by CPack's ZIP generator: the two
#    programs, README.md and LICENSE.txt in a folder of that name;
#  - bytecarve-VERSION-x64.msi (target windows_msi), the installer of
#    resources/bytecarve.wxs built by scripts/build-msi.sh, and beside it
#    winget/, its winget manifest (scripts/winget-manifest.sh).
# Included by cmake/Windows.cmake once the programs' targets exist.

include(${PROJECT_SOURCE_DIR}/cmake/ReleaseDate.cmake)

# The licence as a plain text file, from the Debian copyright file.
set(BYTECARVE_LICENCE_TEXT ${CMAKE_BINARY_DIR}/LICENSE.txt)
add_custom_command(OUTPUT ${BYTECARVE_LICENCE_TEXT}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/licence-text.sh
            ${PROJECT_SOURCE_DIR}/resources/debian/copyright > ${BYTECARVE_LICENCE_TEXT}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/licence-text.sh ${PROJECT_SOURCE_DIR}/resources/debian/copyright)
add_custom_target(windows_licence DEPENDS ${BYTECARVE_LICENCE_TEXT})

# --- the zip ----------------------------------------------------------------
# src/cli installs bytecarve-cli to CMAKE_INSTALL_BINDIR, which
# cmake/Windows.cmake sets to the top of the folder, beside the window.
install(TARGETS bytecarve RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${BYTECARVE_LICENCE_TEXT} DESTINATION .)
# cpack installs what is built; it does not build the whole folder (tests
# included) first. `make windows` builds what the zip holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME bytecarve)
set(CPACK_PACKAGE_VENDOR ${BYTECARVE_VENDOR})
set(CPACK_PACKAGE_FILE_NAME bytecarve-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF) # the release link already strips (-s)
include(CPack)

# --- the MSI ----------------------------------------------------------------
# The UpgradeCode is the product's identity across versions and never
# changes. Each version's ProductCode is derived from it and the version, so
# a rebuild of one version keeps its code and a new version gets a new one.
set(BYTECARVE_UPGRADE_CODE 4978F7E4-6E9B-404E-B304-E8803631DDEA)

# Where the project's addresses come from (scripts/project-url.sh): the MSI,
# its signature and the winget manifest are made again when they change.
set(BYTECARVE_ADDRESSES ${PROJECT_SOURCE_DIR}/scripts/project-url.sh
    ${PROJECT_SOURCE_DIR}/resources/io.github.bytecarve.Bytecarve.metainfo.xml.in)

# An MSI of the current programs under the given version; sets product_code.
function(bytecarve_msi output version)
  string(UUID product_code NAMESPACE ${BYTECARVE_UPGRADE_CODE} NAME "Bytecarve ${version}"
         TYPE SHA1 UPPER)
  set(inputs $<TARGET_FILE:bytecarve> $<TARGET_FILE:bytecarve-cli> ${PROJECT_SOURCE_DIR}/README.md
             ${BYTECARVE_LICENCE_TEXT} ${PROJECT_SOURCE_DIR}/resources/bytecarve.ico)
  add_custom_command(OUTPUT ${output}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-msi.sh ${output} ${version} ${product_code}
              ${BYTECARVE_UPGRADE_CODE} ${inputs}
      DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/scripts/build-msi.sh
              ${PROJECT_SOURCE_DIR}/scripts/sign-windows.sh ${BYTECARVE_ADDRESSES}
              ${PROJECT_SOURCE_DIR}/resources/bytecarve.wxs bytecarve bytecarve-cli windows_licence
      VERBATIM)
  set(product_code ${product_code} PARENT_SCOPE)
endfunction()

set(BYTECARVE_MSI ${CMAKE_BINARY_DIR}/bytecarve-${PROJECT_VERSION}-x64.msi)
set(BYTECARVE_WINGET ${CMAKE_BINARY_DIR}/winget)
bytecarve_msi(${BYTECARVE_MSI} ${PROJECT_VERSION})
set(BYTECARVE_PRODUCT_CODE ${product_code})
set(winget_stamp ${BYTECARVE_WINGET}/manifests.stamp)
add_custom_command(OUTPUT ${winget_stamp}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/winget-manifest.sh ${BYTECARVE_MSI} ${PROJECT_VERSION}
            ${BYTECARVE_PRODUCT_CODE} ${BYTECARVE_UPGRADE_CODE} ${BYTECARVE_RELEASE_DATE}
            ${BYTECARVE_WINGET}
    COMMAND ${CMAKE_COMMAND} -E touch ${winget_stamp}
    DEPENDS ${BYTECARVE_MSI} ${PROJECT_SOURCE_DIR}/scripts/winget-manifest.sh ${BYTECARVE_ADDRESSES}
    VERBATIM)
# Built by `make windows` and, with the tests, by the whole folder's build.
if(BYTECARVE_TESTS)
  add_custom_target(windows_msi ALL DEPENDS ${BYTECARVE_MSI} ${winget_stamp})
else()
  add_custom_target(windows_msi DEPENDS ${BYTECARVE_MSI} ${winget_stamp})
endif()
