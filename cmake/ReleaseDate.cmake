# BYTECARVE_RELEASE_DATE (YYYY-MM-DD): the date of the newest entry of
# resources/debian/changelog, the one place a release is dated; the AppStream
# metainfo and the winget manifest carry it.
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/debian/changelog trailer_lines REGEX "^ -- ")
list(GET trailer_lines 0 trailer)
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${trailer}")
execute_process(COMMAND date -u -d "${changelog_date}" +%Y-%m-%d
                OUTPUT_VARIABLE BYTECARVE_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
