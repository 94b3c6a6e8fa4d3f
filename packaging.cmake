# `make package`: a Debian package built by CPack. dpkg-shlibdeps finds the
# Qt libraries; the fonts the window's labels use are named here.
set(CPACK_PACKAGE_NAME bytecarve)
set(CPACK_PACKAGE_VENDOR "Bytecarve developers")
set(CPACK_PACKAGE_CONTACT "Bytecarve developers <bytecarve@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut a block of bytes out of a file into a file of its own")
set(CPACK_PACKAGE_DESCRIPTION
    "Bytecarve opens a file whole into memory and saves the block of bytes\n\
between a start offset and an inclusive end offset (or of a given byte count),\n\
typed in hexadecimal, as a file of its own. The window logs each file opened\n\
with its size; bytecarve-cli does the same cut from scripts. A failed save\n\
never costs the previous content of the destination.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# bytecarve-cli loads libcrypto.so.3 (libssl3) and libz.so.1 (zlib1g) only
# for --hash and --verify, so the package's library scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-arphic-uming | fonts-wqy-zenhei, fonts-dejavu-core, libssl3, zlib1g")
# The bash completion it installs needs bash-completion to be loaded.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
