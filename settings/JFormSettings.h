// TJFormSettings
