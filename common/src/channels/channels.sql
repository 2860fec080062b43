-- The channel database the application ships: built into channels.db by tools/channeldb at
-- build time, and the source of the QML id constants (TorvakIds.qml).
--
-- Ids are written in hexadecimal: bits 0-15 base id, 16-23 index, 24 version, 25-27 device,
-- 28 user, 29 event, 30 text. Enumeration texts read "value=text;value=text".

CREATE TABLE display_base (
    qualified_id INTEGER NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    abbreviation TEXT NOT NULL DEFAULT '',
    units TEXT NOT NULL DEFAULT '',
    color TEXT NOT NULL DEFAULT '',
    quantity TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    dec_places INTEGER NOT NULL DEFAULT 3,
    display_min REAL NOT NULL DEFAULT 0,
    display_max REAL NOT NULL DEFAULT 0,
    warning_min REAL NOT NULL DEFAULT 0,
    warning_max REAL NOT NULL DEFAULT 0,
    interpolate INTEGER NOT NULL DEFAULT 1,
    variable_name TEXT NOT NULL DEFAULT '',
    enumeration_text TEXT NOT NULL DEFAULT ''
);

-- Legacy id -> current id (version 1, index instance_id, base id parameter_id).
CREATE TABLE legacy_id_upgrade (
    legacy_id INTEGER NOT NULL PRIMARY KEY,
    parameter_id INTEGER NOT NULL,
    instance_id INTEGER NOT NULL DEFAULT 0
);

-- Legacy channels; only those without an upgrade are read.
CREATE TABLE legacy_parameters (
    id INTEGER NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    units TEXT NOT NULL DEFAULT '',
    decplaces INTEGER NOT NULL DEFAULT 0,
    enumeration_text TEXT NOT NULL DEFAULT ''
);

-- The unit symbols the application offers, in the order it offers them (the order of the
-- rows: an index on symbol would make SQLite return them sorted).
CREATE TABLE units (
    symbol TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT ''
);

INSERT INTO display_base (qualified_id, name, abbreviation, units, color, quantity, category,
    dec_places, display_min, display_max, warning_min, warning_max, interpolate, variable_name,
    enumeration_text) VALUES
-- Constants and the empty event.
(0x01000001, 'Zero', 'Zero', '', '', '', 'Constants', 0, 0, 1, 0, 0, 1, 'Zero', ''),
(0x21000002, 'None', 'None', '', '', '', 'Events', 0, 0, 0, 0, 0, 0, 'NoEvent', ''),
-- Engine and drivetrain.
(0x01000064, 'Engine Speed', 'RPM', 'rpm', '#E53935', 'Angular Speed', 'Engine', 0, 0, 9000, 0, 8500, 1, 'EngineSpeed', ''),
(0x01000065, 'Gear', 'Gear', '#', '#8E24AA', 'Count', 'Drivetrain', 0, -1, 6, 0, 0, 1, 'Gear',
    '-1=Reverse;0=Neutral;1=First;2=Second;3=Third;4=Fourth;5=Fifth;6=Sixth'),
(0x01000066, 'Engine Status', 'EngSt', '', '', 'State', 'Engine', 0, 0, 3, 0, 0, 1, 'EngineStatus',
    '0=Off;1=Cranking;2=Running;3=Fault'),
(0x01000067, 'Traction Control Mode', 'TC', '', '', 'State', 'Chassis', 0, 0, 3, 0, 0, 0, 'TractionControlMode',
    '0=Off;1=Wet;2=Dry;3=Race'),
(0x01000068, 'Pit Limiter', 'PitLim', '', '', 'State', 'Chassis', 0, 0, 1, 0, 0, 0, 'PitLimiter',
    '0=Off;1=On'),
(0x0101006A, 'Throttle Position 1', 'TPS1', '%', '#43A047', 'Ratio', 'Engine', 1, 0, 100, 0, 0, 1, 'ThrottlePosition1', ''),
(0x0102006A, 'Throttle Position 2', 'TPS2', '%', '#7CB342', 'Ratio', 'Engine', 1, 0, 100, 0, 0, 1, 'ThrottlePosition2', ''),
(0x01000090, 'Drive Speed', 'Speed', 'km/h', '#1E88E5', 'Speed', 'Chassis', 1, 0, 320, 0, 0, 1, 'DriveSpeed', ''),
-- Chassis.
(0x016D0071, 'Brake Pressure Front', 'BrkF', 'bar', '#FB8C00', 'Pressure', 'Brakes', 1, 0, 150, 0, 0, 1, 'BrakePressureFront', ''),
(0x01840071, 'Brake Pressure Rear', 'BrkR', 'bar', '#F4511E', 'Pressure', 'Brakes', 1, 0, 150, 0, 0, 1, 'BrakePressureRear', ''),
(0x01000072, 'Steering Angle', 'Steer', 'deg', '#6D4C41', 'Angle', 'Chassis', 1, -540, 540, 0, 0, 1, 'SteeringAngle', ''),
(0x01770073, 'Lateral Acceleration', 'LatG', 'g', '#00ACC1', 'Acceleration', 'Chassis', 2, -3, 3, 0, 0, 1, 'LateralAcceleration', ''),
(0x01790073, 'Longitudinal Acceleration', 'LongG', 'g', '#00897B', 'Acceleration', 'Chassis', 2, -3, 3, 0, 0, 1, 'LongitudinalAcceleration', ''),
(0x01920073, 'Vertical Acceleration', 'VertG', 'g', '#3949AB', 'Acceleration', 'Chassis', 2, -3, 3, 0, 0, 1, 'VerticalAcceleration', ''),
-- Temperatures, pressures and supply.
(0x01000080, 'Coolant Temperature', 'ECT', '°C', '#D81B60', 'Temperature', 'Engine', 1, 0, 130, 0, 110, 1, 'CoolantTemperature', ''),
(0x01000081, 'Oil Temperature', 'EOT', '°C', '#C0CA33', 'Temperature', 'Engine', 1, 0, 150, 0, 135, 1, 'OilTemperature', ''),
(0x01000082, 'Oil Pressure', 'EOP', 'bar', '#FDD835', 'Pressure', 'Engine', 2, 0, 8, 1, 0, 1, 'OilPressure', ''),
(0x01000083, 'Fuel Pressure', 'FP', 'bar', '#FFB300', 'Pressure', 'Engine', 2, 0, 6, 2.5, 0, 1, 'FuelPressure', ''),
(0x01000084, 'Air Temperature', 'IAT', '°C', '#5E35B1', 'Temperature', 'Engine', 1, -20, 80, 0, 0, 1, 'AirTemperature', ''),
(0x01000085, 'Battery Voltage', 'Batt', 'V', '#546E7A', 'Voltage', 'Electrical', 2, 0, 16, 11.5, 15, 1, 'BatteryVoltage', ''),
-- Position.
(0x01000788, 'GPS Latitude', 'Lat', 'deg', '', 'Angle', 'GPS', 7, -90, 90, 0, 0, 1, 'GPSLatitude', ''),
(0x01000789, 'GPS Longitude', 'Lon', 'deg', '', 'Angle', 'GPS', 7, -180, 180, 0, 0, 1, 'GPSLongitude', ''),
(0x0100078A, 'GPS Altitude', 'Alt', 'm', '', 'Length', 'GPS', 1, -100, 3000, 0, 0, 1, 'GPSAltitude', ''),
(0x0100078B, 'GPS Heading', 'Hdg', 'deg', '', 'Angle', 'GPS', 1, 0, 360, 0, 0, 0, 'GPSHeading', ''),
(0x0100078C, 'GPS Speed', 'GPSSpd', 'km/h', '', 'Speed', 'GPS', 1, 0, 320, 0, 0, 1, 'GPSSpeed', ''),
(0x01960A87, 'World Position X', 'PosX', 'm', '', 'Length', 'Position', 2, 0, 0, 0, 0, 1, 'WorldPositionX', ''),
(0x01970A87, 'World Position Y', 'PosY', 'm', '', 'Length', 'Position', 2, 0, 0, 0, 0, 1, 'WorldPositionY', ''),
(0x01980A87, 'World Position Z', 'PosZ', 'm', '', 'Length', 'Position', 2, 0, 0, 0, 0, 1, 'WorldPositionZ', ''),
-- Timing.
(0x21010A82, 'Lap Beacon', 'Lap', '', '', '', 'Events', 0, 0, 0, 0, 0, 0, 'LapBeacon', ''),
(0x21010A83, 'Sector Beacon', 'Sector', '', '', '', 'Events', 0, 0, 0, 0, 0, 0, 'SectorBeacon', ''),
(0x01010A91, 'Time Delta 1', 'dT1', 's', '#EC407A', 'Time', 'Timing', 3, -2, 2, 0, 0, 1, 'TimeDelta1', ''),
(0x01020A91, 'Time Delta 2', 'dT2', 's', '#AB47BC', 'Time', 'Timing', 3, -2, 2, 0, 0, 1, 'TimeDelta2', ''),
(0x21000B0B, 'Drag Start', 'Start', '', '', '', 'Events', 0, 0, 0, 0, 0, 0, 'DragStart', ''),
(0x21000B0C, 'Drag 60 ft', '60ft', '', '', '', 'Events', 0, 0, 0, 0, 0, 0, 'Drag60ft', ''),
(0x21000B0D, 'Drag 330 ft', '330ft', '', '', '', 'Events', 0, 0, 0, 0, 0, 0, 'Drag330ft', ''),
(0x21000B0E, 'Drag Eighth Mile', '1/8mi', '', '', '', 'Events', 0, 0, 0, 0, 0, 0, 'DragEighthMile', ''),
(0x21000B0F, 'Drag Quarter Mile', '1/4mi', '', '', '', 'Events', 0, 0, 0, 0, 0, 0, 'DragQuarterMile', ''),
-- Text channels.
(0x410005A6, 'Date and Time', 'Date', '', '', 'Text', 'System', 0, 0, 0, 0, 0, 0, 'DateAndTime', ''),
(0x41010C55, 'Math Compile Error 1', 'MathErr1', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError1', ''),
(0x41020C55, 'Math Compile Error 2', 'MathErr2', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError2', ''),
(0x41030C55, 'Math Compile Error 3', 'MathErr3', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError3', ''),
(0x41040C55, 'Math Compile Error 4', 'MathErr4', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError4', ''),
(0x41050C55, 'Math Compile Error 5', 'MathErr5', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError5', ''),
(0x41060C55, 'Math Compile Error 6', 'MathErr6', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError6', ''),
(0x41070C55, 'Math Compile Error 7', 'MathErr7', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError7', ''),
(0x41080C55, 'Math Compile Error 8', 'MathErr8', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError8', ''),
(0x41090C55, 'Math Compile Error 9', 'MathErr9', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError9', ''),
(0x410A0C55, 'Math Compile Error 10', 'MathErr10', '', '', 'Text', 'Math', 0, 0, 0, 0, 0, 0, 'MathCompileError10', '');

-- Ids of the older numbering that logs of older devices still carry.
INSERT INTO legacy_id_upgrade (legacy_id, parameter_id, instance_id) VALUES
(1, 0x0064, 0),    -- Engine Speed
(5, 0x006A, 2),    -- Throttle Position 2
(8100, 0x0788, 0), -- GPS Latitude
(8101, 0x0789, 0), -- GPS Longitude
(8102, 0x078B, 0), -- GPS Heading
(8103, 0x078A, 0); -- GPS Altitude

INSERT INTO legacy_parameters (id, name, units, decplaces, enumeration_text) VALUES
(5, 'Throttle 2', '%', 1, ''),       -- upgraded: the current channel describes it
(1200, 'Lambda 1', 'λ', 3, ''),
(1201, 'Fuel Pump', '', 0, '0=Off;1=On');

INSERT INTO units (symbol, description) VALUES
('rpm', 'revolutions per minute'),
('#', 'count'),
('%', 'percent'),
('km/h', 'kilometres per hour'),
('mph', 'miles per hour'),
('m/s', 'metres per second'),
('bar', 'bar'),
('kPa', 'kilopascal'),
('psi', 'pounds per square inch'),
('°C', 'degrees Celsius'),
('°F', 'degrees Fahrenheit'),
('deg', 'degrees'),
('g', 'standard gravity'),
('m', 'metres'),
('km', 'kilometres'),
('s', 'seconds'),
('ms', 'milliseconds'),
('V', 'volts'),
('A', 'amperes'),
('λ', 'lambda'),
('l', 'litres'),
('l/h', 'litres per hour'),
('Nm', 'newton metres'),
('kW', 'kilowatts');
