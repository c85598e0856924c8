# libFuzzer builds (ORVANE_BUILD_FUZZ=ON): the whole tree is compiled with clang,
# coverage instrumentation and AddressSanitizer, so the parsers under test are
# instrumented too. Configure a separate build folder for it (scripts/fuzz does).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVANE_BUILD_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
