// The error texts: the printer's table, the extended texts of both lists, the FN rewrite.
#include <gtest/gtest.h>

#include <set>

#include "nvbackup/error_tables.h"

namespace nvbackup_test {
namespace {

// Selects which lookup a row goes through: Error uses a default ErrorTable, ErrorAfterFN uses one
// rewritten by ReplaceFNErrors("ФН"), and ExtEKLZ and ExtFN call GetExtErrorDesc with false and
// true.
enum class Lookup { Error, ErrorAfterFN, ExtEKLZ, ExtFN };

struct Row {
    Lookup lookup;
    // Kept as int rather than uint8_t so the failure message streams it as a decimal number, not
    // as a character. The loop narrows it only when it makes the call.
    int number;
    const char* text;
};

// Rows such as 0x13 → "Ошибка 13h" expect a number with no text of its own to read as two
// upper-case hex digits plus "h". Out-of-range extended numbers (22 and 255 for the EKLZ list; 6
// and 37 for the FN list) expect "Неизвестная ошибка". The same number can differ between the two
// lists: 16 has a different text in each.
const Row kRows[] = {
    {Lookup::Error, 0x00, "Команда выполнена без ошибок"},
    {Lookup::Error, 0x01, "Функция невыполнима при данном статусе аппарата"},
    {Lookup::Error, 0x12, "Ошибка передачи в ОФД"},
    {Lookup::Error, 0x13, "Ошибка 13h"},
    {Lookup::Error, 0x1A, "Ошибка 1Ah"},
    {Lookup::Error, 0x20, "Фатальная ошибка"},
    {Lookup::Error, 0x30, "Не соответствующий ФН"},
    {Lookup::Error, 0x40, "Ошибка 40h"},
    {Lookup::Error, 0x4A, "Нет ответа от ЭКЛЗ"},
    {Lookup::Error, 0x4B, "Ошибка при обмене данными с ЭКЛЗ"},
    {Lookup::Error, 0x53, "Ошибка 53h"},
    {Lookup::Error, 0x56, "Смена в ФН > 24 часов"},
    {Lookup::Error, 0x63, "Слишком длинная команда для посылки в ФН"},
    {Lookup::Error, 0x64, "Ошибка 64h"},
    {Lookup::Error, 0xFB, "Ошибка FBh"},
    {Lookup::Error, 0xFC, "Прервано пользователем."},
    {Lookup::Error, 0xFD, "Ошибка записи"},
    {Lookup::Error, 0xFE, "Ошибка чтения"},
    {Lookup::Error, 0xFF, "Неверная контрольная сумма ответа"},
    {Lookup::ErrorAfterFN, 0x4A, "Команда не соответствует текущей версии ФФД"},
    {Lookup::ErrorAfterFN, 0x4B, "Передан неразрешенный реквизит"},
    {Lookup::ErrorAfterFN, 0x43, "Ошибка ФН"},  // device word "ФН" in place of "ЭКЛЗ"
    {Lookup::ErrorAfterFN, 0x46, "ФН переполнен"},
    {Lookup::ErrorAfterFN, 0x09, "Принтер не готов"},
    {Lookup::ErrorAfterFN, 0x13, "Ошибка 13h"},
    {Lookup::ExtEKLZ, 0, "Ошибок не было."},
    {Lookup::ExtEKLZ, 1, "Не была вызвана функция \"Начало работы”"},
    {Lookup::ExtEKLZ, 6, "Нет памяти для закрытия смены в ФП(ПСП)"},
    {Lookup::ExtEKLZ, 16, "Документ не является продажей или возвратом"},
    {Lookup::ExtEKLZ, 21, "Фатальная ошибка ЭКЛЗ"},
    {Lookup::ExtEKLZ, 22, "Неизвестная ошибка"},
    {Lookup::ExtEKLZ, 255, "Неизвестная ошибка"},
    {Lookup::ExtFN, 5, "ФН зарегистрирован"},
    {Lookup::ExtFN, 6, "Неизвестная ошибка"},
    {Lookup::ExtFN, 16, "Документ не является приходом или возвратом прихода"},
    {Lookup::ExtFN, 36, "Неверный признак товарной позиции"},
    {Lookup::ExtFN, 37, "Неизвестная ошибка"},
};

TEST(ErrorTablesTest, Lookups) {
    nvbackup::ErrorTable table;
    nvbackup::ErrorTable rewritten;
    // Rewritten once, before the loop, while table stays untouched, so one pass over kRows checks
    // both states of the table side by side.
    rewritten.ReplaceFNErrors("ФН");
    for (const Row& row : kRows) {
        const auto number = static_cast<uint8_t>(row.number);
        std::string text;
        switch (row.lookup) {
            case Lookup::Error:
                text = table.GetErrorDesc(number);
                break;
            case Lookup::ErrorAfterFN:
                text = rewritten.GetErrorDesc(number);
                break;
            case Lookup::ExtEKLZ:
                text = nvbackup::GetExtErrorDesc(number, false);
                break;
            case Lookup::ExtFN:
                text = nvbackup::GetExtErrorDesc(number, true);
                break;
        }
        // The lookup is printed as its enum position, 0 to 3 in declaration order, so a failing
        // row can be found in kRows.
        EXPECT_EQ(text, row.text) << "lookup " << static_cast<int>(row.lookup) << ", number "
                                  << row.number;
    }
}

// 53 rows with 53 distinct numbers proves the table holds no duplicate number.
TEST(ErrorTablesTest, FiftyThreeRowsWithUniqueNumbersAndTheOwnDeviceWordChangesNothing) {
    nvbackup::ErrorTable table;
    std::set<int> numbers;
    for (const auto& row : table.rows()) {
        numbers.insert(row.number);
    }
    EXPECT_EQ(table.rows().size(), 53u);
    EXPECT_EQ(numbers.size(), 53u);

    nvbackup::ErrorTable same;
    // Replacing with "ЭКЛЗ", the word the default texts already use, must change nothing except
    // 0x4A and 0x4B. kRows shows those two get wholly new texts after any rewrite, not a word
    // swap, so they are skipped.
    same.ReplaceFNErrors("ЭКЛЗ");
    // Comparing by index relies on ReplaceFNErrors keeping the count and order of the rows.
    for (size_t i = 0; i < table.rows().size(); ++i) {
        const auto number = table.rows()[i].number;
        if (number != 0x4A && number != 0x4B) {
            EXPECT_EQ(same.rows()[i].text, table.rows()[i].text) << int(number);
        }
    }
}

}  // namespace
}  // namespace nvbackup_test
