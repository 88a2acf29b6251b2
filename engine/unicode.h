#pragma once
// Letter test and simple case mapping for single code points, independent of
// the process locale.
namespace kalamora::unicode {

bool is_letter(char32_t cp);
char32_t to_upper(char32_t cp);
char32_t to_lower(char32_t cp);

}  // namespace kalamora::unicode
