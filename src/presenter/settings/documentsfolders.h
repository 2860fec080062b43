#pragma once

#include <QString>

// Default folders in the user's documents: the maker's folder and, inside it, this product's
// folders for logs and pages. None of them is created or checked here.

// Documents folder + "/Torvak".
QString makerDocumentsFolderPath();

// Documents folder + "/Torvak/Quintrel/Logs".
QString appLogsFolderPath();

// Documents folder + "/Torvak/Quintrel/Pages".
QString appPagesFolderPath();
