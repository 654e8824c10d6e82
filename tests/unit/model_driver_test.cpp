// The platform model as a driver, on a clock the test moves: the stand-in's
// answers and problem texts, and the actuators moving with the clock alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model_driver.h"

namespace {

constexpr std::int64_t kSecond = 1000000000;

std::int64_t movedClock(void* context) { return *static_cast<std::int64_t*>(context); }

class ModelDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        modelDriverInit(&model, movedClock, &now);
        driver = modelDriverApi(&model);
    }
    std::string problem() { return driverCall(driver, &DriverApi::getLastCommError_ZOR3DOF); }
    std::int64_t now = 5 * kSecond;
    ModelDriver model;
    DriverApi driver;
};

TEST_F(ModelDriverTest, EveryEntryPointHasAnEntry) {
#define EXPECT_ENTRY(name, Result, parameters, arguments) EXPECT_NE(driver.name, nullptr) << #name;
    ZOR3DOF_ENTRY_POINTS(EXPECT_ENTRY)
#undef EXPECT_ENTRY
}

struct StartCase {
    const char* connection;
    const char* platforms;
    const char* tracePath;
    int answer;
    const char* problem;
};

TEST_F(ModelDriverTest, StartTakesTheStandInsTextsAndRefusesWhatItRefuses) {
    const StartCase cases[] = {
        {"SIM", "8", "-", 1, "SIN ERRORES"},
        {"SIM", "1", "/the/stand-in/traces/this", 1, "SIN ERRORES"},
        {"TCP", "1", "-", 0, "conexion no soportada: \"TCP\" (use SIM)"},
        {"SIM", "9", "-", 0, "numero de plataformas no valido: \"9\" (1 a 8)"},
        {"SIM", "0", "-", 0, "numero de plataformas no valido: \"0\" (1 a 8)"},
        {"SIM", "2x", "-", 0, "numero de plataformas no valido: \"2x\" (1 a 8)"},
        {"SIM", nullptr, "-", 0, "start_ZOR3DOF2: faltan textos de arranque"},
    };
    for (const StartCase& start : cases) {
        SCOPED_TRACE(start.platforms != nullptr ? start.platforms : "null");
        modelDriverInit(&model, movedClock, &now);
        EXPECT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, start.connection, start.platforms, start.tracePath),
                  start.answer);
        EXPECT_EQ(problem(), start.problem);
        EXPECT_EQ(model.started, start.answer == 1);
    }
}

TEST_F(ModelDriverTest, ASecondStartIsRefusedAndLeavesTheSessionAsItWas) {
    ASSERT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, "SIM", "3", "-"), 1);
    EXPECT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF), 0);
    EXPECT_EQ(problem(), "el driver ya esta arrancado");
    EXPECT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, "SIM", "1", "-"), 0);
    EXPECT_EQ(problem(), "el driver ya esta arrancado");
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 3), 1) << "still three platforms";
}

TEST_F(ModelDriverTest, BeforeTheStartAndAfterTheCloseEveryCallIsRefused) {
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 1), -1);
    EXPECT_EQ(problem(), "getStatus_ZOR3DOF: driver no arrancado");
    EXPECT_EQ(problem(), "SIN ERRORES") << "a problem is read once";
    ASSERT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF), 1);
    driverCall(driver, &DriverApi::close_ZOR3DOF);
    EXPECT_EQ(driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, 1, 1), 0.0f);
    EXPECT_EQ(problem(), "getAxisPosition_ZOR3DOF: driver no arrancado");
    driverCall(driver, &DriverApi::close_ZOR3DOF);
    EXPECT_EQ(problem(), "close_ZOR3DOF: driver no arrancado");
}

TEST_F(ModelDriverTest, TheActuatorsMoveWithTheClockAlone) {
    ASSERT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, "SIM", "2", "-"), 1);
    driverCall(driver, &DriverApi::updateMotion_ZOR3DOF, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(model.targetOutcome, 0);
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 1), 2);
    float before = driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, 1, 1);
    EXPECT_EQ(driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, 1, 1), before) << "the clock did not move";
    now += kSecond / 10;
    float moving = driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, 1, 1);
    EXPECT_NE(moving, before);
    now += 60 * kSecond;
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 1), 1);
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 2), 1);
    EXPECT_EQ(problem(), "SIN ERRORES");
}

TEST_F(ModelDriverTest, ATargetIgnoredByAParkedPlatformSaysWhich) {
    ASSERT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, "SIM", "3", "-"), 1);
    driverCall(driver, &DriverApi::sendCommand_ZOR3DOF, static_cast<signed char>(1), 2);
    driverCall(driver, &DriverApi::updateMotion_ZOR3DOF, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(model.targetOutcome, kTargetRefused);
    EXPECT_EQ(model.targetRefusedBy, 2u);
    EXPECT_EQ(problem(), "plataforma 2 aparcada: objetivo ignorado");
    driverCall(driver, &DriverApi::sendCommand_ZOR3DOF, static_cast<signed char>(9), 1);
    EXPECT_EQ(problem(), "comando desconocido: 9");
}

}  // namespace
