// A label description that logs every call the front end makes on it: each
// object of the real binding is wrapped in a recorder that forwards the
// reading operations and notes them in a shared log. Everything else (the
// setters, Add, Insert, the generic node operations) fails the run with
// "not for the front end", so a run that reaches one cannot pass.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "xml_LabelType.h"

using CallLog = std::vector<std::string>;

// Wraps the description loaded from the file; every call goes to log.
IntfPtr<IXMLLabelDetailType> LoadRecorded(const WideString& fileName, std::shared_ptr<CallLog> log);
