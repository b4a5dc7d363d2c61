# Run by CPack on the staged tree of the Debian package, before it is packed
# (CPACK_PRE_BUILD_SCRIPTS): what Debian's policy asks of a package beyond
# what `cmake --install` puts in place, which stays as it is for other
# prefixes and for the Python wheel.
#   - manual pages compressed with `gzip -9n`;
#   - /usr/share/doc/<package>/copyright in Debian's machine-readable
#     format, made from LICENSE, which it replaces there;
#   - /usr/share/doc/<package>/changelog.gz, the changelog that a native
#     package must carry, with one entry for this version.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc_dir "${root}/share/doc/${CPACK_PACKAGE_NAME}")

file(GLOB_RECURSE pages "${root}/share/man/*")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The licence text is MIT's (Debian's short name: Expat); its copyright line
# gives the holders.
file(READ "${CPACK_RESOURCE_FILE_LICENSE}" licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "${CPACK_RESOURCE_FILE_LICENSE}: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
# Continuation lines of a field start with a space; an empty line is " .".
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE "${doc_dir}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holders}
License: Expat
 ${terms}
")
file(REMOVE "${doc_dir}/LICENSE")

# SOURCE_DATE_EPOCH, when set, fixes the date (string(TIMESTAMP) honours it).
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc_dir}/changelog"
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Version ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
execute_process(COMMAND gzip -9n "${doc_dir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
