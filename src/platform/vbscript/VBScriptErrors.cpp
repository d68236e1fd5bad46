// Error numbers and texts of the VBScript engine.
#include "platform/vbscript/VBScriptErrors.h"

#include <unordered_map>

namespace korvo::vbscript {

// Translates error numbers into texts and failure codes and back, and throws them. A number from 1
// to 65535 travels as an HRESULT made by CodeOfError, and ErrorOfCode takes it out again on the
// receiving side. Raise fills an EVBScriptError with the text and position and leaves Code at 0,
// which means that the failure code is the one derived from the number.
std::string ErrorText(int32_t number) {
    static const std::unordered_map<int32_t, const char*> texts = {
        {ErrInvalidCall, "Неверный вызов процедуры или аргумент"},
        {ErrOverflow, "Переполнение"},
        {ErrSubscript, "Индекс выходит за пределы допустимого диапазона"},
        {ErrArrayLocked, "Массив фиксирован или временно заблокирован"},
        {ErrDivByZero, "Деление на ноль"},
        {ErrTypeMismatch, "Несоответствие типа"},
        {ErrOutOfStack, "Недостаточно места в стеке"},
        {ErrObjectVariableNotSet, "Не задана объектная переменная"},
        {ErrInvalidUseOfNull, "Недопустимое использование Null"},
        {ErrObjectRequired, "Требуется объект"},
        {ErrCannotCreateObject, "ActiveX-компонент не может создать объект"},
        {ErrNoMember, "Объект не поддерживает это свойство или метод"},
        {ErrWrongArgCount, "Неправильное число аргументов или недопустимое присвоение значения свойства"},
        {ErrNotCollection, "Объект не является коллекцией"},
        {ErrKeyExists, "Этот ключ уже связан с элементом этой коллекции"},
        {ErrUndefinedVariable, "Переменная не определена"},
        {ErrIllegalAssignment, "Недопустимое присвоение"},
        {ErrSyntax, "Синтаксическая ошибка"},
        {ErrExpectedLParen, "Требуется '('"},
        {ErrExpectedRParen, "Требуется ')'"},
        {ErrExpectedIdentifier, "Требуется идентификатор"},
        {ErrExpectedEqual, "Требуется '='"},
        {ErrExpectedEnd, "Требуется 'End'"},
        {ErrExpectedThen, "Требуется 'Then'"},
        {ErrExpectedExpression, "Требуется выражение"},
        {ErrExpectedEndOfStatement, "Требуется конец оператора"},
        {ErrUnterminatedString, "Незавершенная строковая константа"},
        {ErrRedefined, "Повторное определение имени"},
        {ErrElementNotFound, "Элемент не найден"},
    };
    // A number outside the table still gets a text: 7 gives the general wording followed by 7.
    const auto found = texts.find(number);
    return found != texts.end() ? found->second : "Ошибка выполнения " + std::to_string(number);
}

HRESULT CodeOfError(int32_t number) {
    // Type mismatch, 13, becomes 0x800A000D. Zero, negative and larger values pass unchanged, so a
    // number that is already a full HRESULT keeps its value.
    if (number > 0 && number <= 0xFFFF) return static_cast<HRESULT>(0x800A0000u | static_cast<uint32_t>(number));
    return static_cast<HRESULT>(number);
}

int32_t ErrorOfCode(HRESULT code) {
    const auto value = static_cast<uint32_t>(code);
    // 0x800A01A8 gives 424; a code with another upper half gives 0.
    if ((value & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(value & 0xFFFFu);
    return 0;
}

void Raise(int32_t number, const TPos& pos) {
    // Source stays empty here; ExecBlock supplies a default one when it fills Err.
    throw EVBScriptError{number, ErrorText(number), {}, pos, true, 0};
}

} // namespace korvo::vbscript
