# Fails when the package's long description differs from the text it is made of.
# Usage: cmake -DCPACK_CONFIG=<build>/CPackConfig.cmake -DTEXT=<repo>/dist/debian/description.txt
#              -P CheckPackageDescription.cmake
cmake_minimum_required(VERSION 3.25)
include(${CPACK_CONFIG})
file(READ ${TEXT} text)
string(STRIP "${text}" text)
if(NOT CPACK_PACKAGE_DESCRIPTION STREQUAL text)
  message(FATAL_ERROR "The package's description\n${CPACK_PACKAGE_DESCRIPTION}\n"
                      "differs from ${TEXT}:\n${text}")
endif()
