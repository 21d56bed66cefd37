// The entry point of every test program linked with the testkit; a program
// that defines its own main keeps it (this one is only taken from the
// library when nothing else defines main).
#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
