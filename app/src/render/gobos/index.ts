// Pictures that gobo wheels and laser patterns name.

export * from "./pictures";
export * from "./compose";
export * from "./laser";
