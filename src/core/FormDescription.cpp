#include "FormDescription.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace bytecarve {

namespace {

// The largest position or size a description may give: far beyond any
// screen, small enough that any sum of two stays an int.
constexpr int kLargestPixel = 100000;

struct Token {
    std::string text;
    bool quoted = false;
};

[[noreturn]] void Fail(int line, const std::string& what) {
    throw EFormDescriptionError("TFORM1 line " + std::to_string(line) + ": " + what);
}

// A fault of the whole description rather than of one line.
[[noreturn]] void FailWhole(const std::string& what) {
    throw EFormDescriptionError("TFORM1: " + what);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits a line into its values; a '"' starts a text that runs to the next
// '"'. Blank lines and comments give no tokens.
std::vector<Token> Tokens(std::string_view line, int lineNumber) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        if (at == line.size() || (tokens.empty() && line[at] == '#'))
            return tokens;
        if (line[at] == '"') {
            const std::size_t end = line.find('"', at + 1);
            if (end == std::string_view::npos)
                Fail(lineNumber, "a text in quotes has no closing quote");
            tokens.push_back({std::string(line.substr(at + 1, end - at - 1)), true});
            at = end + 1;
            if (at < line.size() && !IsBlank(line[at]))
                Fail(lineNumber, "a blank must follow a text in quotes");
            continue;
        }
        const std::size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) {
            if (line[at] == '"')
                Fail(lineNumber, "a quote inside a word");
            ++at;
        }
        tokens.push_back({std::string(line.substr(start, at - start)), false});
    }
}

class LineReader {
public:
    LineReader(std::vector<Token> tokens, int number) : tokens_(std::move(tokens)), number_(number) {}

    int Number() const { return number_; }

    void ExpectCount(std::size_t count) const {
        if (tokens_.size() != count)
            Fail(number_, "'" + tokens_[0].text + "' takes " + std::to_string(count - 1) +
                              " values, not " + std::to_string(tokens_.size() - 1));
    }

    const std::string& Word(std::size_t index) const {
        if (tokens_[index].quoted || tokens_[index].text.empty())
            Fail(number_, "value " + std::to_string(index) + " must be a word, not a text");
        return tokens_[index].text;
    }

    const std::string& Text(std::size_t index) const {
        if (!tokens_[index].quoted)
            Fail(number_, "value " + std::to_string(index) + " must be a text in quotes");
        return tokens_[index].text;
    }

    bool IsNone(std::size_t index) const { return Word(index) == "-"; }

    int Number(std::size_t index, int lowest) const {
        const std::string& word = Word(index);
        int value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size() || value < lowest ||
            value > kLargestPixel)
            Fail(number_, "'" + word + "' is not a number from " + std::to_string(lowest) +
                              " to " + std::to_string(kLargestPixel));
        return value;
    }

    Bounds BoundsAt(std::size_t index) const {
        return {Number(index, 0), Number(index + 1, 0), Number(index + 2, 0),
                Number(index + 3, 0)};
    }

private:
    std::vector<Token> tokens_;
    int number_;
};

std::optional<Bounds> ComponentBounds(const LineReader& line) {
    int none = 0;
    for (std::size_t i = 3; i <= 6; ++i)
        none += line.IsNone(i) ? 1 : 0;
    if (none == 4)
        return std::nullopt;
    if (none != 0)
        Fail(line.Number(), "a position and size are given whole or not at all");
    return line.BoundsAt(3);
}

ComponentFont FontOf(const LineReader& line, std::size_t index) {
    const std::string& font = line.Word(index);
    if (font == "window" || font == "-")
        return ComponentFont::Window;
    if (font == "label")
        return ComponentFont::Label;
    Fail(line.Number(), "unknown font '" + font + "' (window or label)");
}

bool FlatBorderOf(const LineReader& line, std::size_t index) {
    const std::string& settings = line.Word(index);
    if (settings == "-")
        return false;
    if (settings == "flat")
        return true;
    Fail(line.Number(), "unknown setting '" + settings + "' (flat or -)");
}

ComponentDescription Component(const LineReader& line) {
    line.ExpectCount(11);
    ComponentDescription component;
    component.name = line.Word(1);
    component.className = line.Word(2);
    component.bounds = ComponentBounds(line);
    if (!line.IsNone(7))
        component.tabOrder = line.Number(7, 0);
    if (component.tabOrder && !component.bounds)
        Fail(line.Number(), "a component not shown in the window takes no tab order");
    component.font = FontOf(line, 8);
    component.flatBorder = FlatBorderOf(line, 9);
    component.text = line.Text(10);
    return component;
}

// Every tab order from 0 to the count of tab stops less one, once each.
void CheckTabOrder(const FormDescription& form) {
    const auto order = form.TabOrder();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (*order[i]->tabOrder != static_cast<int>(i))
            FailWhole("the tab orders must be 0 to " + std::to_string(order.size() - 1) +
                        ", each once; " + order[i]->name + " has " +
                        std::to_string(*order[i]->tabOrder));
}

class Parser {
public:
    FormDescription Parse(std::string_view text) {
        if (text.starts_with("\xEF\xBB\xBF")) // a byte-order mark some editors write
            text.remove_prefix(3);
        int number = 0;
        while (!text.empty()) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            std::string_view line = text.substr(0, end);
            text.remove_prefix(std::min(end + 1, text.size()));
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            ++number;
            std::vector<Token> tokens = Tokens(line, number);
            if (!tokens.empty())
                Statement(LineReader(std::move(tokens), number));
        }
        if (!seen_.contains("form") || !seen_.contains("caption") || !seen_.contains("bounds"))
            FailWhole("the window needs 'form', 'caption' and 'bounds'");
        if (form_.components.empty())
            FailWhole("the window has no components");
        CheckTabOrder(form_);
        return std::move(form_);
    }

private:
    void Statement(const LineReader& line) {
        const std::string& keyword = line.Word(0);
        if (keyword == "component") {
            ComponentDescription component = Component(line);
            if (!names_.insert(component.name).second)
                Fail(line.Number(), "a second component named " + component.name);
            form_.components.push_back(std::move(component));
            return;
        }
        if (keyword != "form" && keyword != "caption" && keyword != "bounds")
            Fail(line.Number(), "unknown statement '" + keyword + "'");
        if (!seen_.insert(keyword).second)
            Fail(line.Number(), "'" + keyword + "' is given twice");
        if (keyword == "form") {
            line.ExpectCount(3);
            form_.name = line.Word(1);
            form_.className = line.Word(2);
        } else if (keyword == "caption") {
            line.ExpectCount(2);
            form_.caption = line.Text(1);
        } else {
            line.ExpectCount(5);
            form_.bounds = line.BoundsAt(1);
        }
    }

    FormDescription form_;
    std::set<std::string, std::less<>> seen_;
    std::set<std::string, std::less<>> names_;
};

} // namespace

const ComponentDescription* FormDescription::Find(std::string_view componentName) const {
    const auto found = std::find_if(components.begin(), components.end(),
                                    [&](const auto& c) { return c.name == componentName; });
    return found == components.end() ? nullptr : &*found;
}

std::vector<const ComponentDescription*> FormDescription::TabOrder() const {
    std::vector<const ComponentDescription*> order;
    for (const ComponentDescription& component : components)
        if (component.tabOrder)
            order.push_back(&component);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return *a->tabOrder < *b->tabOrder; });
    return order;
}

FormDescription ParseFormDescription(std::string_view text) {
    return Parser().Parse(text);
}

} // namespace bytecarve
