# The installed package, tried from outside: installs the build into a prefix
# inside the build tree, builds a small project against it with CMake and with
# pkg-config, and runs what it built and the installed pressor.
set(PRESSOR_CONSUMER_FLAGS "")
if(PRESSOR_SANITIZE)
  set(PRESSOR_CONSUMER_FLAGS "-fsanitize=address,undefined")
endif()
add_test(NAME install.package COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh)
set_tests_properties(install.package PROPERTIES TIMEOUT 600 ENVIRONMENT
  "BUILD=${CMAKE_BINARY_DIR};WORK=${CMAKE_BINARY_DIR}/install-test;CONSUMER=${CMAKE_CURRENT_LIST_DIR}/consumer;EXAMPLES=${PROJECT_SOURCE_DIR}/examples;CXX=${CMAKE_CXX_COMPILER};CONSUMER_FLAGS=${PRESSOR_CONSUMER_FLAGS};GENERATOR=${CMAKE_GENERATOR};VERSION=${PROJECT_VERSION};LAUNCHER=$<TARGET_EXISTS:pressor-launcher-stub>;SHARED=$<TARGET_EXISTS:pressor_shared>")
