#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TallyoApplication app(argc, argv);
    MessageBox::setAnsweringMode(true);
    ::testing::InitGoogleTest(&argc, argv);
    // A test's waiting modal answerer must not act in the next test.
    struct ModalActionsCanceller : ::testing::EmptyTestEventListener {
        void OnTestEnd(const ::testing::TestInfo&) override { cancelPendingModalActions(); }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalActionsCanceller);
    return RUN_ALL_TESTS();
}
