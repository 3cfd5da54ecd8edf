// The data file's forms: the classic text, CSV and JSON.
#pragma once

enum class RecordFormat { Text, Csv, Json };
