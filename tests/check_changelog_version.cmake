# Checks that the top entry of the Debian changelog carries the project's version, so that the
# package and the program never tell two versions apart.
# Usage: cmake -DCHANGELOG=FILE -DVERSION=X.Y.Z -P check_changelog_version.cmake
file(STRINGS ${CHANGELOG} top LIMIT_COUNT 1)
# NAME ([EPOCH:]UPSTREAM-REVISION) DISTRIBUTION; the revision follows the last hyphen.
if(NOT top MATCHES "^tamsel \\(([0-9]+:)?(.+)-([^-]+)\\) ")
  message(FATAL_ERROR "expected the first line of ${CHANGELOG} to read "
                      "'tamsel (${VERSION}-REVISION) ...', got: ${top}")
endif()
if(NOT CMAKE_MATCH_2 STREQUAL VERSION)
  message(FATAL_ERROR "expected the top entry of ${CHANGELOG} to carry the project's version "
                      "${VERSION}, got ${CMAKE_MATCH_2} in: ${top}")
endif()
message(STATUS "debian/changelog: ${top}")
