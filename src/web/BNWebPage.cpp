#include "web/BNWebPage.h"

std::string_view BNWebPage() {
    return R"page(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Brintle Control</title></head>
<body><p>Loading</p></body></html>
)page";
}
