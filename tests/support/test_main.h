#pragma once
// Test programs share one main (tests/support/test_main.cpp) that creates the
// QApplication on the offscreen platform before running GoogleTest.
