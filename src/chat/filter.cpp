/*
 * Compiles the filter word list into the program from an include file and removes each word from
 * chat text in list order.
 */
#include "chat/filter.h"

#include "wire/text.h"

namespace pellora {
namespace {

constexpr std::string_view kFilterWords[] = {
#include "chat/filter_words.inc"
};

}  // namespace

std::span<const std::string_view> FilterWords() {
    return kFilterWords;
}

std::string FilterChat(std::string text) {
    for (std::string_view word : kFilterWords) text = ReplaceAll(text, word, "");
    return text;
}

}  // namespace pellora
