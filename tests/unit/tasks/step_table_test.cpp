// The step texts the hub receives and the exit code the result codes fold into.

#include <gtest/gtest.h>

#include "installer/context/result_code.h"
#include "installer/context/step_code.h"
#include "installer/tasks/exit_code.h"

namespace {

// Every code listed without its own text, including 1000, falls back to the same unknown-step
// text.
TEST(StepTable, TextsOfReportedStepsAndCodesWithoutARow) {
    const struct {
        uint32_t code;
        const char* text;
    } rows[] = {
        {0, "Начало работы."},
        {7, "Поиск устройства, Не удалось опеределить устойство."},
        {16, "Проверка устройства, Начало"},
        {23, "Поиск устройства после перезагрузки, Найдено PPP устройство."},
        {24, "Поиск устройства после перезагрузки, Найдено COM устройство."},
        {30, "Проверка устройства после перезагрузки, Успешно"},
        {38, "Проверка устройства после обновления, Начало"},
        {41, "Выход"},
        {47, "Обновление версии на COM, Ошибка."},
        {29, "Неизвестный шаг"},
        {39, "Неизвестный шаг"},
        {40, "Неизвестный шаг"},
        {48, "Неизвестный шаг"},
        {50, "Неизвестный шаг"},
        {53, "Неизвестный шаг"},
        {54, "Неизвестный шаг"},
        {1000, "Неизвестный шаг"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(stepText(row.code), row.text) << row.code;
    }
    // Passing the StepCode enum gives the same text as passing its numeric code.
    EXPECT_EQ(stepText(StepCode::CheckSucceeded), "Проверка устройства, Успешно.");
}

// Within 0..47, only 29, 39 and 40 lack a text.
TEST(StepTable, EveryCodeFromZeroToFortySevenButTheGapsHasItsOwnText) {
    for (uint32_t code = 0; code <= 47; ++code) {
        const bool gap = code == 29 || code == 39 || code == 40;
        EXPECT_EQ(stepText(code) == "Неизвестный шаг", gap) << code;
    }
}

// Result codes 0 to 7 each map to their own exit value. Every larger code tried (8, 9, 254,
// 0xFFFFFFFF) maps to 255.
TEST(ExitCodeTest, ResultCodesMapAsTheTableSays) {
    const struct {
        uint32_t resultCode;
        int32_t value;
    } rows[] = {{0, 0}, {1, 6}, {2, 1},   {3, 2},   {4, 3},     {5, 4},
                {6, 7}, {7, 5}, {8, 255}, {9, 255}, {254, 255}, {0xFFFFFFFF, 255}};
    for (const auto& row : rows) {
        EXPECT_EQ(ExitCode::mapResultCode(row.resultCode), row.value) << row.resultCode;
    }
    // PrinterNotFound maps to 5, like code 7 above, and BridgeFailed maps to 3, like code 4.
    EXPECT_EQ(ExitCode::mapResultCode(code(ResultCode::PrinterNotFound)), 5);
    EXPECT_EQ(ExitCode::mapResultCode(code(ResultCode::BridgeFailed)), 3);
}

// fold ORs the mapped value of a result code into the exit value. 0 adds nothing, 5 adds 4, and 7
// adds 5, so 4 | 5 gives 5.
TEST(ExitCodeTest, FoldingOnlyEverAddsBits) {
    ExitCode exit;
    exit.fold(0);
    EXPECT_EQ(exit.value(), 0);
    exit.fold(5);  // a Windows error code left by start-up
    exit.fold(0);
    EXPECT_EQ(exit.value(), 4);
    exit.fold(7);
    EXPECT_EQ(exit.value(), 4 | 5);
}

}  // namespace
