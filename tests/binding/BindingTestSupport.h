// Loading small descriptions from text, and checking failures by message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FailsWith.h"
#include "TempDir.h"
#include "xml_LabelType.h"

// Writes xml to a temporary file and loads it as a description.
class DescriptionFiles {
public:
    IntfPtr<IXMLLabelDetailType> Load(const std::string& xml)
    {
        return LoadLabelDetail(dir_.Write("d" + std::to_string(next_++) + ".xml", xml));
    }
    // A LabelDetail document element around body.
    IntfPtr<IXMLLabelDetailType> LoadBody(const std::string& body)
    {
        return Load("<LabelDetail>" + body + "</LabelDetail>");
    }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    int next_ = 0;
};

// The XML of a node without the document around it, as UTF-8.
template <class T>
std::string XmlOf(const IntfPtr<T>& node)
{
    return WideToAnsi(node->GetXML());
}

inline const char* kNullInteger = "Could not convert variant of type (Null) into type (Integer)";
inline const char* kStrBoolean = "Could not convert variant of type (OleStr) into type (Boolean)";
inline const char* kOverflow = "Overflow while converting variant of type (OleStr) into type (Integer)";
inline const char* kNotSingleText = "Element does not contain a single text node";
inline const char* kNotSupported = "Interface not supported";
