# Windows, included by the Makefile.
#
# `make windows`: bytecarve.exe (the window) and bytecarve-cli.exe for 64-bit
# Windows, cross-built with mingw-w64 and statically linked (each .exe is all
# a Windows machine needs), in build/windows/, and there for users: a zip
# with the programs, the README and the licence (CPack), the installer
# bytecarve-VERSION-x64.msi and its winget manifest in winget/
# (cmake/WindowsPackages.cmake). The target windows_msi builds all that the
# zip and the MSI hold.
# Given a code-signing certificate (BYTECARVE_SIGN_CERT and
# BYTECARVE_SIGN_KEY, or BYTECARVE_SIGN_PKCS12; BYTECARVE_SIGN_TIMESTAMP
# names a timestamp server), both programs are signed before they are
# packaged and the MSI once built (scripts/sign-windows.sh, osslsigncode);
# without one nothing is signed.
# `make test-windows` (part of `make test`): the core's tests, the platform
# table, the CLI table, the Windows table and the window's tests, built for
# Windows and run under Wine (the window's on an Xvfb display). Wine's
# prefixes are made inside build/windows/ on the first run.

WINDOWS          := $(BUILD)/windows
WINDOWS_VERSION   = $(shell awk '/^project/ { for (i = 1; i < NF; i++) if ($$i == "VERSION") print $$(i + 1) }' CMakeLists.txt)
export WINDOWS

.PHONY: windows windows-configure windows-tests test-windows check-windows-test

windows-configure:
	@[ -f $(WINDOWS)/CMakeCache.txt ] || { \
	    echo "configuring $(WINDOWS) (Windows, mingw-w64, with tests)"; \
	    cmake --preset windows $(LAUNCHER) | $(CONFIGURE_QUIET); }

windows:
	@scripts/install-deps.sh windows
	@$(MAKE) windows-configure
	@cmake --build --preset windows-packages -j $(JOBS) --target bytecarve bytecarve-cli | $(QUIET)
	@scripts/sign-windows.sh $(WINDOWS)/bytecarve.exe $(WINDOWS)/bytecarve-cli.exe
	@cmake --build --preset windows-packages -j $(JOBS) | $(QUIET)
	@cd $(WINDOWS) && cpack -G ZIP >/dev/null
	@ls -1 $(WINDOWS)/bytecarve-$(WINDOWS_VERSION)-windows-x64.zip $(WINDOWS)/bytecarve-$(WINDOWS_VERSION)-x64.msi
	@echo "$(WINDOWS)/winget/manifests (winget manifest of the MSI)"

# What scripts/run-tests.sh builds for its windows run.
windows-tests: windows-configure
	@cmake --build --preset windows -j $(JOBS) | $(QUIET)

check-windows-test:
	@:$(call REFUSE_UNLESS,scripts/install-deps.sh --check windows windows-test)
test-windows: check-windows-test
	@scripts/run-tests.sh windows
