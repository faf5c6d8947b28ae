// Label descriptions for the tests, written from a few settings. Every value
// is the element's text; nullopt leaves the element out.
#pragma once

#include <optional>
#include <string>
#include <vector>

using Text = std::optional<std::string>;

// With the defaults, a field has all its elements, so a test sets just what it is about. Numeric
// settings are text too, so a draft can hold a value that is no number.
struct FieldDraft {
    Text code = "C";
    Text value = "Text";
    Text left = "10";
    Text top = "5";
    Text fontSize = "12";
    // False drops the whole FieldFontStyle element, whatever underline, bold and italic hold; true
    // with all three at nullopt writes the element with nothing inside.
    bool fontStyle = true;
    Text underline = "0";
    Text bold = "0";
    Text italic = "0";
    Text autoSize = "0";
    Text height = "20";
    Text width = "100";
};

struct DescriptionDraft {
    Text noOfLabels = "1";
    Text noOfCopies = "1";
    Text printerIndex = "-1";
    Text printerDest = "0";
    Text labelFormat = "1";
    Text labelHeight = "50";
    Text labelWidth = "80";
    // One inner vector per PrintLabelInfo, in order. noOfLabels is not derived from it: a draft
    // with two labels still says 1 until the test sets the count as well.
    std::vector<std::vector<FieldDraft>> labels{{FieldDraft{}}};

    std::string Xml() const
    {
        std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LabelDetail>\n";
        Add(x, "NoOfLabels", noOfLabels, 1);
        Add(x, "NoOfCopies", noOfCopies, 1);
        Add(x, "PrinterIndex", printerIndex, 1);
        Add(x, "PrinterDest", printerDest, 1);
        Add(x, "LabelFormat", labelFormat, 1);
        Add(x, "LabelHeight", labelHeight, 1);
        Add(x, "LabelWidth", labelWidth, 1);
        for (const auto& label : labels) {
            x += "  <PrintLabelInfo>\n";
            for (const auto& f : label) {
                x += "    <LabelField>\n";
                Add(x, "FieldCode", f.code, 3);
                Add(x, "FieldValue", f.value, 3);
                Add(x, "FieldLeft", f.left, 3);
                Add(x, "FieldTop", f.top, 3);
                Add(x, "FieldFontSize", f.fontSize, 3);
                if (f.fontStyle) {
                    x += "      <FieldFontStyle>\n";
                    Add(x, "bold", f.bold, 4);
                    Add(x, "italic", f.italic, 4);
                    Add(x, "underline", f.underline, 4);
                    x += "      </FieldFontStyle>\n";
                }
                Add(x, "FieldAutoSize", f.autoSize, 3);
                Add(x, "FieldHeight", f.height, 3);
                Add(x, "FieldWidth", f.width, 3);
                x += "    </LabelField>\n";
            }
            x += "  </PrintLabelInfo>\n";
        }
        return x + "</LabelDetail>\n";
    }

private:
    // Values go in unescaped, so an ampersand or a less-than sign must already be written as an
    // entity. Each depth is two spaces, so depth 3 indents by six.
    static void Add(std::string& x, const char* name, const Text& value, int depth)
    {
        // An empty string is still a value and gives an element with empty text; nullopt alone
        // leaves it out.
        if (value)
            x += std::string(2 * depth, ' ') + "<" + name + ">" + *value + "</" + name + ">\n";
    }
};
