// A GoogleTest fixture: a temporary folder, and the data file's path in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace testsupport {

class DataFileFixture : public ::testing::Test {
protected:
    TempDir temp_;
    const std::string dir_ = temp_.path().string();
    const std::string path_ = dir_ + "/FFTDATA.rtf";
};

}  // namespace testsupport
