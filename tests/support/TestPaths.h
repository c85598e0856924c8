#pragma once
// Included into every test file by the build (-include). The folders are defined
// in one generated file of the build folder, so no other compile command names the
// clone's path and ccache can reuse objects across clones in other folders.

#ifdef __cplusplus
extern "C" {
#endif
extern const char* const orvane_test_source_dir;    // the checkout
extern const char* const orvane_test_data_dir;      // tests/data
#ifdef __cplusplus
}
#endif

#define ORVANE_SOURCE_DIR orvane_test_source_dir
#define ORVANE_TEST_DATA_DIR orvane_test_data_dir
