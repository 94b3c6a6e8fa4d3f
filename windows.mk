# Windows, included by the Makefile.
#
# `make windows`: bytecarve.exe (the window) and bytecarve-cli.exe for 64-bit
# Windows, cross-built with mingw-w64 and statically linked (each .exe is all
# a Windows machine needs), in build/windows/, and a zip there with the
# programs, the README and the licence.
# `make test-windows` (part of `make test`): the core's tests, the platform
# table, the CLI table, the Windows table and the window's tests, built for
# Windows and run under Wine (the window's on an Xvfb display). Wine's
# prefixes are made inside build/windows/ on the first run.

WINDOWS          := $(BUILD)/windows
WINDOWS_VERSION   = $(shell awk '/^project/ { for (i = 1; i < NF; i++) if ($$i == "VERSION") print $$(i + 1) }' CMakeLists.txt)
WINDOWS_PACKAGE  := bytecarve-$(WINDOWS_VERSION)-windows-x64
WINDOWS_PROGRAMS := bytecarve.exe bytecarve-cli.exe
export WINDOWS

.PHONY: windows windows-configure windows-tests test-windows check-windows-test

windows-configure:
	@[ -f $(WINDOWS)/CMakeCache.txt ] || { \
	    echo "configuring $(WINDOWS) (Windows, mingw-w64, with tests)"; \
	    $(call CMAKE_CONFIGURE,$(WINDOWS),Release,-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake); }

windows:
	@scripts/install-deps.sh windows
	@$(MAKE) windows-configure
	@$(call CMAKE_BUILD,$(WINDOWS),--target $(basename $(WINDOWS_PROGRAMS)))
	@rm -rf $(WINDOWS)/$(WINDOWS_PACKAGE) $(WINDOWS)/$(WINDOWS_PACKAGE).zip
	@mkdir -p $(WINDOWS)/$(WINDOWS_PACKAGE)
	@cp $(addprefix $(WINDOWS)/,$(WINDOWS_PROGRAMS)) README.md $(WINDOWS)/$(WINDOWS_PACKAGE)/
	@scripts/licence-text.sh resources/debian/copyright > $(WINDOWS)/$(WINDOWS_PACKAGE)/LICENSE.txt
	@cd $(WINDOWS) && zip -q -X -r $(WINDOWS_PACKAGE).zip $(WINDOWS_PACKAGE)
	@echo "$(WINDOWS)/$(WINDOWS_PACKAGE).zip"

# What scripts/run-tests.sh builds for its windows run.
windows-tests: windows-configure
	@$(call CMAKE_BUILD,$(WINDOWS))

check-windows-test:
	@scripts/install-deps.sh --check windows windows-test
test-windows: check-windows-test
	@scripts/run-tests.sh windows
