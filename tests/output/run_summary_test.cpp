#include "output/run_summary.h"

#include <gtest/gtest.h>

namespace {

// The hold-back validation figures go in verbatim after the files; texts
// are escaped; a parameter without a name and missing figures are null.
TEST(RunSummaryJson, ValidationVerbatimAfterTheFilesAndTextsEscaped) {
    mv4::RunSummary s;
    s.version = "1.0";
    s.project = "A\"\\";
    s.param = 18;
    s.paramName = mv4::parameterName(18);
    s.warnings = {"tab\there"};
    s.files = {{"audit_report", "/w/_A_a.txt"}};
    s.validationJson = "{\"rmse\": 1.5}";
    const std::string j = s.json();
    EXPECT_EQ(j.substr(0, 2), "{\n");
    EXPECT_NE(j.find("\"project\": \"A\\\"\\\\\",\n"), std::string::npos) << j;
    EXPECT_NE(j.find("\"param_name\": null,\n"), std::string::npos) << j;
    EXPECT_NE(j.find("\"points\": null,\n  \"cells\": null,\n  \"value\": null,\n  \"uncertainty\": null,"),
              std::string::npos) << j;
    EXPECT_NE(j.find("\"warnings\": [\n    \"tab\\u0009here\"\n  ],"), std::string::npos) << j;
    EXPECT_EQ(j.substr(j.find("  \"files\"")),
              "  \"files\": {\n    \"audit_report\": \"/w/_A_a.txt\"\n  },\n  \"validation\": {\"rmse\": 1.5}\n}\n");
    EXPECT_EQ(mv4::parameterName(13), "Sand");
    EXPECT_EQ(mv4::parameterName(30), "LgCritShrStrs");
    EXPECT_EQ(mv4::parameterName(31), std::nullopt);
}

}  // namespace
