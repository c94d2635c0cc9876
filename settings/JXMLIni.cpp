// TXMLIniFile
